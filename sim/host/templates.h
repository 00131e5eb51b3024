// Descriptions of objects to make, and of changes to them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "valcora/object_id.h"
#include "valcora/pkcs11_types.h"

namespace valcora::sim {

using Bytes = std::vector<u8>;
using ByteView = std::span<const u8>;

// Attributes that the library carries without looking at them.
inline constexpr CK_ATTRIBUTE_TYPE CKA_APPLICATION = 0x10;
inline constexpr CK_ATTRIBUTE_TYPE CKA_SUBJECT = 0x101;

struct Attribute {
    CK_ATTRIBUTE_TYPE type;
    Bytes value;
    u32 reservedSize = 0;  // Room for the value to grow in place. Counts only when an object is made.
};

using Attributes = std::vector<Attribute>;

Attribute Binary(CK_ATTRIBUTE_TYPE type, ByteView value, u32 reservedSize = 0);
Attribute Text(CK_ATTRIBUTE_TYPE type, std::string_view value, u32 reservedSize = 0);
Attribute Number(CK_ATTRIBUTE_TYPE type, u32 value);
Attribute Flag(CK_ATTRIBUTE_TYPE type, bool value);

//     DataObject("note", text).In(ObjectClass::Private).With(Text(CKA_APPLICATION, "mail"))
struct Template {
    ObjectKind kind;
    Attributes attributes;
    bool inSorvekZone = false;

    // Adds the attribute, or replaces the one of its type.
    [[nodiscard]] Template With(Attribute attribute) const;
    // Sets CKA_PRIVATE, or chooses the maker's zone and leaves CKA_PRIVATE as it is.
    [[nodiscard]] Template In(ObjectClass zone) const;
    [[nodiscard]] Template ForSessionOnly() const { return With(Flag(CKA_TOKEN, false)); }
};

// Big-endian numbers.
struct RsaKeyParts {
    Bytes modulus, publicExponent, privateExponent, prime1, prime2;
};

// Each of these is a token object whose label can grow to kLabelRoom bytes in place. Private and secret keys
// are private and sensitive; the others are public.
inline constexpr u32 kLabelRoom = 32;

Template Certificate(std::string_view label, ByteView encoded);
Template DataObject(std::string_view label, ByteView value);
Template RsaPublicKey(std::string_view label, const RsaKeyParts& key);
Template RsaPrivateKey(std::string_view label, const RsaKeyParts& key);
Template SecretKey(std::string_view label, CK_KEY_TYPE type, ByteView value);

// For keys that the card is to generate. The exponent is 65537; `length`, in bytes, is for AES.
Template NewRsaPublicKey(std::string_view label, u32 bits);
Template NewRsaPrivateKey(std::string_view label);
Template NewSecretKey(std::string_view label, u32 length = 0);

}  // namespace valcora::sim
