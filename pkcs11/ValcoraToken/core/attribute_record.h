// Which attributes get a record in an object's card file, and of what size.
#pragma once

#include "valcora/pkcs11_types.h"

namespace valcora {

inline constexpr u32 kAttributeHeaderSize = 5;  // Type, flags and length.
inline constexpr u32 kUlongValueSize = 4;

constexpr bool IsNeverStored(CK_ATTRIBUTE_TYPE type) {
    return type == CKA_ALWAYS_AUTHENTICATE || type == (CKA_VENDOR_DEFINED | 0x12) ||
           type == (CKA_VENDOR_DEFINED | 0x13);
}

// Stored in kUlongValueSize bytes, whatever the host's entry says.
constexpr bool IsUlongAttribute(CK_ATTRIBUTE_TYPE type) {
    return type == CKA_CLASS || type == CKA_CERTIFICATE_TYPE || type == CKA_KEY_TYPE ||
           type == CKA_MODULUS_BITS || type == CKA_VALUE_LEN || type == CKA_KEY_GEN_MECHANISM;
}

constexpr bool IsPrivateKeyComponent(CK_ATTRIBUTE_TYPE type) {
    return type >= CKA_PRIVATE_EXPONENT && type <= CKA_COEFFICIENT;
}

}  // namespace valcora
