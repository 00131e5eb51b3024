// The PKCS#11 records and numbers that cross the token's interfaces. Integers are 32 bits wide and records
// are packed in every build, as they are on 64-bit Windows. Return values are in errors.h.
#pragma once

#include "valcora/types.h"

namespace valcora {

using CK_FLAGS = CK_ULONG;
using CK_STATE = CK_ULONG;
using CK_SLOT_ID = CK_ULONG;
using CK_USER_TYPE = CK_ULONG;
using CK_KEY_TYPE = CK_ULONG;
using CK_ATTRIBUTE_TYPE = CK_ULONG;
using CK_MECHANISM_TYPE = CK_ULONG;

#pragma pack(push, 1)
struct CK_ATTRIBUTE {
    CK_ATTRIBUTE_TYPE type;
    void* pValue;  // Misaligned: read and assign it, but bind no reference to it.
    CK_ULONG ulValueLen;
};
#pragma pack(pop)
static_assert(sizeof(CK_ATTRIBUTE) == 16);
static_assert(offsetof(CK_ATTRIBUTE, pValue) == 4 && offsetof(CK_ATTRIBUTE, ulValueLen) == 12);

struct CK_VERSION {
    u8 major;
    u8 minor;
};

// The texts are padded with blanks and have no terminator.
struct CK_TOKEN_INFO {
    u8 label[32];
    u8 manufacturerID[32];
    u8 model[16];
    u8 serialNumber[16];
    CK_FLAGS flags;
    CK_ULONG ulMaxSessionCount;
    CK_ULONG ulSessionCount;
    CK_ULONG ulMaxRwSessionCount;
    CK_ULONG ulRwSessionCount;
    CK_ULONG ulMaxPinLen;
    CK_ULONG ulMinPinLen;
    CK_ULONG ulTotalPublicMemory;
    CK_ULONG ulFreePublicMemory;
    CK_ULONG ulTotalPrivateMemory;
    CK_ULONG ulFreePrivateMemory;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
    u8 utcTime[16];
};
static_assert(sizeof(CK_TOKEN_INFO) == 160);
static_assert(offsetof(CK_TOKEN_INFO, serialNumber) == 80 && offsetof(CK_TOKEN_INFO, flags) == 96);
static_assert(offsetof(CK_TOKEN_INFO, ulMaxPinLen) == 116 && offsetof(CK_TOKEN_INFO, hardwareVersion) == 140);
static_assert(offsetof(CK_TOKEN_INFO, utcTime) == 144);

struct CK_SESSION_INFO {
    CK_SLOT_ID slotID;
    CK_STATE state;
    CK_FLAGS flags;
    CK_ULONG ulDeviceError;
};
static_assert(sizeof(CK_SESSION_INFO) == 16);

struct CK_MECHANISM_INFO {
    CK_ULONG ulMinKeySize;
    CK_ULONG ulMaxKeySize;
    CK_FLAGS flags;
};
static_assert(sizeof(CK_MECHANISM_INFO) == 12);

inline constexpr CK_ULONG CK_UNAVAILABLE_INFORMATION = 0xFFFFFFFF;

inline constexpr CK_USER_TYPE CKU_SO = 0;
inline constexpr CK_USER_TYPE CKU_USER = 1;

inline constexpr CK_STATE CKS_RO_PUBLIC_SESSION = 0;
inline constexpr CK_STATE CKS_RO_USER_FUNCTIONS = 1;
inline constexpr CK_STATE CKS_RW_PUBLIC_SESSION = 2;
inline constexpr CK_STATE CKS_RW_USER_FUNCTIONS = 3;
inline constexpr CK_STATE CKS_RW_SO_FUNCTIONS = 4;

// Session flags.
inline constexpr CK_FLAGS CKF_RW_SESSION = 0x2;
inline constexpr CK_FLAGS CKF_SERIAL_SESSION = 0x4;

// Token flags.
inline constexpr CK_FLAGS CKF_RNG = 0x1;
inline constexpr CK_FLAGS CKF_WRITE_PROTECTED = 0x2;
inline constexpr CK_FLAGS CKF_LOGIN_REQUIRED = 0x4;
inline constexpr CK_FLAGS CKF_USER_PIN_INITIALIZED = 0x8;
inline constexpr CK_FLAGS CKF_PROTECTED_AUTHENTICATION_PATH = 0x100;
inline constexpr CK_FLAGS CKF_TOKEN_INITIALIZED = 0x400;
inline constexpr CK_FLAGS CKF_USER_PIN_COUNT_LOW = 0x10000;
inline constexpr CK_FLAGS CKF_USER_PIN_FINAL_TRY = 0x20000;
inline constexpr CK_FLAGS CKF_USER_PIN_LOCKED = 0x40000;
inline constexpr CK_FLAGS CKF_USER_PIN_TO_BE_CHANGED = 0x80000;
inline constexpr CK_FLAGS CKF_SO_PIN_COUNT_LOW = 0x100000;
inline constexpr CK_FLAGS CKF_SO_PIN_FINAL_TRY = 0x200000;
inline constexpr CK_FLAGS CKF_SO_PIN_LOCKED = 0x400000;
inline constexpr CK_FLAGS CKF_SO_PIN_TO_BE_CHANGED = 0x800000;

// Mechanism flags.
inline constexpr CK_FLAGS CKF_HW = 0x1;
inline constexpr CK_FLAGS CKF_ENCRYPT = 0x100;
inline constexpr CK_FLAGS CKF_DECRYPT = 0x200;
inline constexpr CK_FLAGS CKF_DIGEST = 0x400;
inline constexpr CK_FLAGS CKF_SIGN = 0x800;
inline constexpr CK_FLAGS CKF_VERIFY = 0x2000;
inline constexpr CK_FLAGS CKF_GENERATE = 0x8000;
inline constexpr CK_FLAGS CKF_GENERATE_KEY_PAIR = 0x10000;

inline constexpr CK_KEY_TYPE CKK_RSA = 0x0;
inline constexpr CK_KEY_TYPE CKK_DES = 0x13;
inline constexpr CK_KEY_TYPE CKK_DES2 = 0x14;
inline constexpr CK_KEY_TYPE CKK_DES3 = 0x15;
inline constexpr CK_KEY_TYPE CKK_AES = 0x1F;

inline constexpr CK_ATTRIBUTE_TYPE CKA_CLASS = 0x0;
inline constexpr CK_ATTRIBUTE_TYPE CKA_TOKEN = 0x1;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIVATE = 0x2;
inline constexpr CK_ATTRIBUTE_TYPE CKA_LABEL = 0x3;
inline constexpr CK_ATTRIBUTE_TYPE CKA_VALUE = 0x11;
inline constexpr CK_ATTRIBUTE_TYPE CKA_CERTIFICATE_TYPE = 0x80;
inline constexpr CK_ATTRIBUTE_TYPE CKA_KEY_TYPE = 0x100;
inline constexpr CK_ATTRIBUTE_TYPE CKA_ID = 0x102;
inline constexpr CK_ATTRIBUTE_TYPE CKA_SENSITIVE = 0x103;
inline constexpr CK_ATTRIBUTE_TYPE CKA_MODULUS = 0x120;
inline constexpr CK_ATTRIBUTE_TYPE CKA_MODULUS_BITS = 0x121;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PUBLIC_EXPONENT = 0x122;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIVATE_EXPONENT = 0x123;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIME_1 = 0x124;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIME_2 = 0x125;
inline constexpr CK_ATTRIBUTE_TYPE CKA_EXPONENT_1 = 0x126;
inline constexpr CK_ATTRIBUTE_TYPE CKA_EXPONENT_2 = 0x127;
inline constexpr CK_ATTRIBUTE_TYPE CKA_COEFFICIENT = 0x128;
inline constexpr CK_ATTRIBUTE_TYPE CKA_VALUE_LEN = 0x161;
inline constexpr CK_ATTRIBUTE_TYPE CKA_EXTRACTABLE = 0x162;
inline constexpr CK_ATTRIBUTE_TYPE CKA_KEY_GEN_MECHANISM = 0x166;
inline constexpr CK_ATTRIBUTE_TYPE CKA_ALWAYS_AUTHENTICATE = 0x202;
inline constexpr CK_ATTRIBUTE_TYPE CKA_VENDOR_DEFINED = 0x80000000;

inline constexpr CK_MECHANISM_TYPE CKM_RSA_PKCS_KEY_PAIR_GEN = 0x0;
inline constexpr CK_MECHANISM_TYPE CKM_RSA_PKCS = 0x1;
inline constexpr CK_MECHANISM_TYPE CKM_RSA_X_509 = 0x3;
inline constexpr CK_MECHANISM_TYPE CKM_MD5_RSA_PKCS = 0x5;
inline constexpr CK_MECHANISM_TYPE CKM_SHA1_RSA_PKCS = 0x6;
inline constexpr CK_MECHANISM_TYPE CKM_SHA256_RSA_PKCS = 0x40;
inline constexpr CK_MECHANISM_TYPE CKM_SHA384_RSA_PKCS = 0x41;
inline constexpr CK_MECHANISM_TYPE CKM_SHA512_RSA_PKCS = 0x42;
inline constexpr CK_MECHANISM_TYPE CKM_DES_KEY_GEN = 0x120;
inline constexpr CK_MECHANISM_TYPE CKM_DES_ECB = 0x121;
inline constexpr CK_MECHANISM_TYPE CKM_DES_CBC = 0x122;
inline constexpr CK_MECHANISM_TYPE CKM_DES_MAC = 0x123;
inline constexpr CK_MECHANISM_TYPE CKM_DES_MAC_GENERAL = 0x124;
inline constexpr CK_MECHANISM_TYPE CKM_DES2_KEY_GEN = 0x130;
inline constexpr CK_MECHANISM_TYPE CKM_DES3_KEY_GEN = 0x131;
inline constexpr CK_MECHANISM_TYPE CKM_DES3_ECB = 0x132;
inline constexpr CK_MECHANISM_TYPE CKM_DES3_CBC = 0x133;
inline constexpr CK_MECHANISM_TYPE CKM_DES3_MAC = 0x134;
inline constexpr CK_MECHANISM_TYPE CKM_DES3_MAC_GENERAL = 0x135;
inline constexpr CK_MECHANISM_TYPE CKM_MD5 = 0x210;
inline constexpr CK_MECHANISM_TYPE CKM_MD5_HMAC = 0x211;
inline constexpr CK_MECHANISM_TYPE CKM_SHA_1 = 0x220;
inline constexpr CK_MECHANISM_TYPE CKM_SHA_1_HMAC = 0x221;
inline constexpr CK_MECHANISM_TYPE CKM_SHA256 = 0x250;
inline constexpr CK_MECHANISM_TYPE CKM_SHA256_HMAC = 0x251;
inline constexpr CK_MECHANISM_TYPE CKM_SHA384 = 0x260;
inline constexpr CK_MECHANISM_TYPE CKM_SHA384_HMAC = 0x261;
inline constexpr CK_MECHANISM_TYPE CKM_SHA512 = 0x270;
inline constexpr CK_MECHANISM_TYPE CKM_SHA512_HMAC = 0x271;
inline constexpr CK_MECHANISM_TYPE CKM_AES_KEY_GEN = 0x1080;
inline constexpr CK_MECHANISM_TYPE CKM_AES_ECB = 0x1081;
inline constexpr CK_MECHANISM_TYPE CKM_AES_CBC = 0x1082;
inline constexpr CK_MECHANISM_TYPE CKM_AES_MAC = 0x1083;
inline constexpr CK_MECHANISM_TYPE CKM_AES_MAC_GENERAL = 0x1084;

}  // namespace valcora
