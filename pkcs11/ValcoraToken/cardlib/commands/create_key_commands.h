// Creating PINs and keys.
#pragma once

#include "cardlib/commands/create_commands.h"
#include "cardlib/commands/records.h"

namespace valcora::TirelLib {

// What the card is told about a new key besides its type and value.
struct KeyHeader {
    u16 keyFileId = 0;
    // In bytes for PINs and symmetric keys, otherwise in bits.
    u16 keySize = 0;
    u8 maxAttempts = 0;
    u8 keyAttr1 = 0;
    u8 keyAttr2 = 0;
};

// Elliptic-curve keys take their type from the caller.
namespace card_key_type {
inline constexpr u8 kPin = 0x00;
inline constexpr u8 kDes = 0x04;
inline constexpr u8 kRsa = 0xC0;
inline constexpr u8 kAes = 0xC2;
}  // namespace card_key_type

using KeyRules = SmartPtr<IAccessConditionsKey>;

class CreateKeyApdu : public CreateFileApdu {
protected:
    CreateKeyApdu(std::string_view name, u8 keyType, const KeyHeader& key, ByteView record,
                  const KeyRules& rules)
        : CreateFileApdu{name, file_descriptor::kKeyFile, Describe(keyType, key, record), rules.Get()} {}

    // A 521-bit curve and its private keys are announced in whole 32-bit words; its public keys are not.
    static KeyHeader WithStoredCurveSize(KeyHeader key) {
        constexpr u16 kP521Bits = 521;
        constexpr u16 kP521StoredBits = 544;
        if (key.keySize == kP521Bits) {
            key.keySize = kP521StoredBits;
        }
        return key;
    }

private:
    static SecureBytes Describe(u8 keyType, const KeyHeader& key, ByteView record) {
        ByteWriter description;
        description.U16(key.keyFileId).U16(key.keySize);
        description.U8(key.maxAttempts).U8(keyType).U8(key.keyAttr1).U8(key.keyAttr2);
        return description.Append(record).Take();
    }
};

template <CommandName Name, u8 KeyType, class Record>
class CreateSecretApdu final : public CreateKeyApdu {
public:
    CreateSecretApdu(const KeyHeader& key, Input value, const KeyRules& rules)
        : CreateKeyApdu{Name, KeyType, key, EncodeRecord<Record>(value.Required()), rules} {}
};

using CreatePINApdu = CreateSecretApdu<"Create PIN\r\n", card_key_type::kPin, TLVPINKeyData>;
using CreateDESKeyApdu = CreateSecretApdu<"Create DES Key\r\n", card_key_type::kDes, TLVDESKeyData>;
using CreateAESKeyApdu = CreateSecretApdu<"Create AES Key\r\n", card_key_type::kAes, TLVAESKeyData>;

// The values of RSA and elliptic-curve keys may be empty, for a key that the card is to generate.

class CreatePublicRSAKeyApdu final : public CreateKeyApdu {
public:
    CreatePublicRSAKeyApdu(const KeyHeader& key, Input exponent, Input modulus, const KeyRules& rules)
        : CreateKeyApdu{"Create Public RSA Key\r\n", card_key_type::kRsa, key,
                        EncodeRecord<TLVPublicRSAKeyData>(exponent.Exact(), modulus.Exact()), rules} {}
};

class CreatePrivateRSAKeyApdu final : public CreateKeyApdu {
public:
    // A `form` outside rsa_form means private exponent and modulus.
    CreatePrivateRSAKeyApdu(u8 form, const KeyHeader& key, Input first, Input second, const KeyRules& rules)
        : CreatePrivateRSAKeyApdu{key, EncodeKey(form, first.Exact(), second.Exact()), rules} {}

    // The form with both exponents, which is sent only in an envelope.
    CreatePrivateRSAKeyApdu(const KeyHeader& key, Input publicExponent, Input modulus, Input privateExponent,
                            const KeyRules& rules)
        : CreatePrivateRSAKeyApdu{key,
                                  EncodeRecord<TLVPrivateRSAKey4Data>(
                                      publicExponent.Exact(), privateExponent.Exact(), modulus.Exact()),
                                  rules} {}

private:
    CreatePrivateRSAKeyApdu(const KeyHeader& key, ByteView record, const KeyRules& rules)
        : CreateKeyApdu{"Create Private RSA Key\r\n", card_key_type::kRsa, key, record, rules} {}

    static SecureBytes EncodeKey(u8 form, ByteView first, ByteView second) {
        switch (form) {
            case rsa_form::kPublicExponentAndPrimes:
                return EncodeRecord<TLVPrivateRSAKeyData>(first, second);
            case rsa_form::kPrivateExponentAndPrimes:
                return EncodeRecord<TLVPrivateRSAKey2Data>(first, second);
            default:
                return EncodeRecord<TLVPrivateRSAKey3Data>(first, second);
        }
    }
};

class CreateECCCurveDataFileApdu final : public CreateKeyApdu {
public:
    CreateECCCurveDataFileApdu(u8 keyType, u16 keyFileId, u16 keySize, const CurveParameters& curve,
                               const KeyRules& rules)
        : CreateKeyApdu{
              "Create ECC Curve Data Key\r\n", keyType,
              WithStoredCurveSize({.keyFileId = keyFileId, .keySize = keySize, .keyAttr1 = kCurveAttribute}),
              EncodeCurve(keyType, curve), rules} {}

private:
    static constexpr u8 kCurveAttribute = 0x40;
};

class CreatePublicECCKeyApdu final : public CreateKeyApdu {
public:
    CreatePublicECCKeyApdu(u8 keyType, const KeyHeader& key, Input point, CurveFile curve,
                           const KeyRules& rules)
        : CreateKeyApdu{"Create Public ECC Key\r\n", keyType, key,
                        EncodeRecord<TLVPublicECCData>(keyType, point.Exact(), curve), rules} {}
};

class CreatePrivateECCKeyApdu final : public CreateKeyApdu {
public:
    CreatePrivateECCKeyApdu(u8 keyType, const KeyHeader& key, Input privateKey, CurveFile curve,
                            const KeyRules& rules)
        : CreateKeyApdu{"Create Private ECC Key\r\n", keyType, WithStoredCurveSize(key),
                        EncodeRecord<TLVPrivateECCData>(keyType, privateKey.Exact(), curve), rules} {}
};

}  // namespace valcora::TirelLib
