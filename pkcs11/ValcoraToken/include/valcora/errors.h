// Every failure of a token or card API operation is a thrown ckExcept, one class per PKCS#11 return value.
#pragma once

#include "valcora/types.h"

namespace valcora {

// Catch it by reference, as itself or as the concrete class. A few operations finish early by throwing
// ckeOK, so a code of 0 is a success.
class ckExcept {
public:
    CK_RV code;
    const char* name;  // The concrete class's name; static text, for diagnostics only.

protected:
    // Writes the error's line to the primary log.
    ckExcept(CK_RV errorCode, const char* className) noexcept;
};

#define VALCORA_ERRORS(X)                      \
    X(ckeOK, 0x0)                              \
    X(ckeHostMemory, 0x2)                      \
    X(ckeGeneralError, 0x5)                    \
    X(ckeFunctionFailed, 0x6)                  \
    X(ckeArgumentsBad, 0x7)                    \
    X(ckeAttributeTypeInvalid, 0x12)           \
    X(ckeDataInvalid, 0x20)                    \
    X(ckeDataLenRange, 0x21)                   \
    X(ckeDeviceError, 0x30)                    \
    X(ckeDeviceMemory, 0x31)                   \
    X(ckeDeviceRemoved, 0x32)                  \
    X(ckeFunctionCancelled, 0x50)              \
    X(ckeFunctionNotSupported, 0x54)           \
    X(ckeKeySizeRange, 0x62)                   \
    X(ckeMechanismInvalid, 0x70)               \
    X(ckeObjectHandleInvalid, 0x82)            \
    X(ckePinIncorrect, 0xA0)                   \
    X(ckePinInvalid, 0xA1)                     \
    X(ckePinLenRange, 0xA2)                    \
    X(ckePinExpired, 0xA3)                     \
    X(ckePinLocked, 0xA4)                      \
    X(ckeSessionClosed, 0xB0)                  \
    X(ckeSessionParallelNotSupported, 0xB4)    \
    X(ckeSessionExists, 0xB6)                  \
    X(ckeSessionReadOnlyExists, 0xB7)          \
    X(ckeSessionReadWriteSOExists, 0xB8)       \
    X(ckeTokenNotPresent, 0xE0)                \
    X(ckeTokenNotRecognized, 0xE1)             \
    X(ckeTokenWriteProtected, 0xE2)            \
    X(ckeUserAlreadyLoggedIn, 0x100)           \
    X(ckeUserNotLoggedIn, 0x101)               \
    X(ckeUserPinNotInitialized, 0x102)         \
    X(ckeUserAnotherAlreadyLoggedIn, 0x104)    \
    X(ckeBufferTooSmall, 0x150)                \
    X(ckeMutexBad, 0x1A0)                      \
    X(ckeMutexNotLocked, 0x1A1)                \
    X(ckeQenTicketInvalid, 0x8000000D)         \
    X(ckeQenPinHasChanged, 0x8000000F)         \
    X(ckeQenBiometricNotSupported, 0x80000012) \
    X(ckeQenX931RsaNotSupported, 0x80000013)

#define VALCORA_DECLARE_ERROR(Name, value)          \
    class Name : public ckExcept {                  \
    public:                                         \
        static constexpr CK_RV kCode = value;       \
        Name() noexcept : ckExcept(kCode, #Name) {} \
    };
VALCORA_ERRORS(VALCORA_DECLARE_ERROR)
#undef VALCORA_DECLARE_ERROR
#undef VALCORA_ERRORS

}  // namespace valcora
