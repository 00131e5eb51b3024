// The numbers that commands and replies are made of. The command classes build from them, and the trace
// recognises by them what it must hide.
#pragma once

#include "cardlib/errors.h"
#include "core/bytes.h"

namespace valcora::TirelLib {

inline constexpr std::size_t kCommandHeaderSize = 4;
inline constexpr std::size_t kStatusWordSize = 2;
inline constexpr u16 kCommandAccepted = 0x9000;

struct ApduHeader {
    u8 cla;
    u8 ins;
    u8 p1;
    u8 p2;
};

namespace cla {
inline constexpr u8 kIso = 0x00;
inline constexpr u8 kChained = 0x10;
inline constexpr u8 kCard = 0x80;
}  // namespace cla

namespace ins {
inline constexpr u8 kDeactivateFile = 0x04;
inline constexpr u8 kEraseRecord = 0x0C;
inline constexpr u8 kVerify = 0x20;
inline constexpr u8 kManageSecurityEnvironment = 0x22;
inline constexpr u8 kChangeReferenceData = 0x24;
inline constexpr u8 kSecurityOperation = 0x2A;
inline constexpr u8 kResetRetryCounter = 0x2C;
inline constexpr u8 kActivateFile = 0x44;
inline constexpr u8 kGenerateKeyPair = 0x46;
inline constexpr u8 kExternalAuthenticate = 0x82;
inline constexpr u8 kGetChallenge = 0x84;
inline constexpr u8 kInternalAuthenticate = 0x88;
inline constexpr u8 kSelect = 0xA4;
inline constexpr u8 kReadBinary = 0xB0;
inline constexpr u8 kReadRecord = 0xB2;
inline constexpr u8 kGetResponse = 0xC0;
inline constexpr u8 kGetData = 0xCA;
inline constexpr u8 kWriteBinary = 0xD0;
inline constexpr u8 kWriteRecord = 0xD2;
inline constexpr u8 kUpdateBinary = 0xD6;
inline constexpr u8 kPutData = 0xDA;
inline constexpr u8 kUpdateRecord = 0xDC;
inline constexpr u8 kCreateFile = 0xE0;
inline constexpr u8 kAppendRecord = 0xE2;
inline constexpr u8 kDeleteFile = 0xE4;
inline constexpr u8 kTerminateDF = 0xE6;
inline constexpr u8 kTerminateEF = 0xE8;

// The card's own instructions, which exist only under cla::kCard.
inline constexpr u8 kNothing = 0x00;
inline constexpr u8 kHash = 0x12;
inline constexpr u8 kKeyOperation = 0x14;
inline constexpr u8 kCipher = 0x16;
inline constexpr u8 kSecurityStatus = 0x28;
inline constexpr u8 kBinaryWithPath = 0x30;
inline constexpr u8 kFileOperation = 0x32;
inline constexpr u8 kKeyAttributes = 0x34;
inline constexpr u8 kVerifyAndExecute = 0x36;
inline constexpr u8 kManageAttributes = 0x8A;
inline constexpr u8 kGetSessionKey = 0xD0;
}  // namespace ins

// P1 values that say what kind of file a command is about.
inline constexpr u8 kByEFIdentifier = 0x02;
inline constexpr u8 kByDFName = 0x04;

// The P2 bits with which SELECT declines the file control information.
inline constexpr u8 kNoFileInformation = 0x0C;

// P1 of CHANGE REFERENCE DATA when the old value is not presented.
inline constexpr u8 kNewValueOnly = 0x01;

// P1 of RESET RETRY COUNTER.
namespace unblock {
inline constexpr u8 kInvalidating = 0x01;
inline constexpr u8 kWithNewValue = 0x02;
inline constexpr u8 kKeepingValue = 0x03;
}  // namespace unblock

// P1 of CREATE FILE.
namespace file_descriptor {
inline constexpr u8 kTransparentEF = 0x01;
inline constexpr u8 kKeyFile = 0x08;
inline constexpr u8 kDF = 0x38;
}  // namespace file_descriptor

// The data objects of the verify-and-execute envelope, in the order in which they are sent.
namespace envelope_tag {
inline constexpr u8 kPath = 0x8A;
inline constexpr u8 kFile = 0x8B;
inline constexpr u8 kAuthKey = 0x89;
inline constexpr u8 kVerificationData = 0x8E;
inline constexpr u8 kReplyLength = 0x90;
inline constexpr u8 kCommand = 0x8F;
}  // namespace envelope_tag

// The files of the application folder that keep the digests of earlier PINs. A digest of a short PIN gives
// the PIN away, so the trace hides what goes to and from them.
namespace pin_history_file {
inline constexpr u16 kOfficer = 0xA000;
inline constexpr u16 kUser = 0xB000;
}  // namespace pin_history_file

// The method of a verification with ticket that presents a PIN or key. Every other presents a finger.
inline constexpr u8 kTicketBySecret = 0;

inline constexpr u8 kScopeCurrentDF = 1;

// A key as P2 names it.
constexpr u8 KeyByte(u8 keyId, u8 scope) {
    constexpr u8 kCurrentDFBit = 0x80;
    return scope == kScopeCurrentDF ? LowByte(keyId | kCurrentDFBit) : keyId;
}

inline u8 CheckedKeyByte(u16 keyId, u8 scope = kScopeCurrentDF) {
    constexpr u16 kMaxKeyId = 31;
    if (keyId > kMaxKeyId) {
        throw KeyIDOutOfRangeError{};
    }
    return KeyByte(LowByte(keyId), scope);
}

// A P1 that names a finger in its high half.
constexpr u8 FingerByte(u8 finger, u8 low = 0) {
    return LowByte(finger << 4 | low);
}

}  // namespace valcora::TirelLib
