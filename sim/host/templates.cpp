#include "sim/host/templates.h"

#include <cstring>

namespace valcora::sim {
namespace {

constexpr u32 CKO_DATA = 0;
constexpr u32 CKO_CERTIFICATE = 1;
constexpr u32 CKO_PUBLIC_KEY = 2;
constexpr u32 CKO_PRIVATE_KEY = 3;
constexpr u32 CKO_SECRET_KEY = 4;

Template PublicObject(ObjectKind kind, u32 objectClass, std::string_view label) {
    return {kind,
            {Number(CKA_CLASS, objectClass), Flag(CKA_TOKEN, true), Flag(CKA_PRIVATE, false),
             Text(CKA_LABEL, label, kLabelRoom)}};
}

Template SensitiveKey(ObjectKind kind, u32 objectClass, std::string_view label) {
    return PublicObject(kind, objectClass, label)
        .In(ObjectClass::Private)
        .With(Flag(CKA_SENSITIVE, true))
        .With(Flag(CKA_EXTRACTABLE, false));
}

}  // namespace

Attribute Binary(CK_ATTRIBUTE_TYPE type, ByteView value, u32 reservedSize) {
    return {type, Bytes(value.begin(), value.end()), reservedSize};
}

Attribute Text(CK_ATTRIBUTE_TYPE type, std::string_view value, u32 reservedSize) {
    return {type, Bytes(value.begin(), value.end()), reservedSize};
}

Attribute Number(CK_ATTRIBUTE_TYPE type, u32 value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return {type, std::move(bytes)};
}

Attribute Flag(CK_ATTRIBUTE_TYPE type, bool value) {
    return {type, {u8{value}}};
}

Template Template::With(Attribute attribute) const {
    Template changed = *this;
    std::erase_if(changed.attributes, [&](const Attribute& old) { return old.type == attribute.type; });
    changed.attributes.push_back(std::move(attribute));
    return changed;
}

Template Template::In(ObjectClass zone) const {
    const bool sorvek = zone == ObjectClass::Sorvek;
    Template moved = sorvek ? *this : With(Flag(CKA_PRIVATE, zone == ObjectClass::Private));
    moved.inSorvekZone = sorvek;
    return moved;
}

Template Certificate(std::string_view label, ByteView encoded) {
    return PublicObject(object_kind::kCertificate, CKO_CERTIFICATE, label).With(Binary(CKA_VALUE, encoded));
}

Template DataObject(std::string_view label, ByteView value) {
    return PublicObject(object_kind::kData, CKO_DATA, label).With(Binary(CKA_VALUE, value));
}

Template RsaPublicKey(std::string_view label, const RsaKeyParts& key) {
    return PublicObject(object_kind::kPublicKey, CKO_PUBLIC_KEY, label)
        .With(Binary(CKA_MODULUS, key.modulus))
        .With(Binary(CKA_PUBLIC_EXPONENT, key.publicExponent));
}

Template RsaPrivateKey(std::string_view label, const RsaKeyParts& key) {
    return NewRsaPrivateKey(label)
        .With(Binary(CKA_MODULUS, key.modulus))
        .With(Binary(CKA_PUBLIC_EXPONENT, key.publicExponent))
        .With(Binary(CKA_PRIVATE_EXPONENT, key.privateExponent))
        .With(Binary(CKA_PRIME_1, key.prime1))
        .With(Binary(CKA_PRIME_2, key.prime2));
}

Template SecretKey(std::string_view label, CK_KEY_TYPE type, ByteView value) {
    return NewSecretKey(label).With(Number(CKA_KEY_TYPE, type)).With(Binary(CKA_VALUE, value));
}

Template NewRsaPublicKey(std::string_view label, u32 bits) {
    return RsaPublicKey(label, {.publicExponent = {0x01, 0x00, 0x01}}).With(Number(CKA_MODULUS_BITS, bits));
}

Template NewRsaPrivateKey(std::string_view label) {
    return SensitiveKey(object_kind::kPrivateKey, CKO_PRIVATE_KEY, label);
}

Template NewSecretKey(std::string_view label, u32 length) {
    return SensitiveKey(object_kind::kSecretKey, CKO_SECRET_KEY, label).With(Number(CKA_VALUE_LEN, length));
}

}  // namespace valcora::sim
