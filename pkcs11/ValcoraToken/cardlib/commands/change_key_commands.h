// New values for existing PINs and keys. Each kind has a twin that also unblocks the key.
#pragma once

#include "cardlib/commands/apdu.h"
#include "cardlib/commands/records.h"

namespace valcora::TirelLib {

enum class KeyChange { Change, UnlockAndChange };

// The body is the new value alone: neither the old value nor a resetting code is presented.
constexpr ApduHeader KeyChangeHeader(KeyChange how, u8 keyByte) {
    return how == KeyChange::Change
               ? ApduHeader{cla::kIso, ins::kChangeReferenceData, kNewValueOnly, keyByte}
               : ApduHeader{cla::kIso, ins::kResetRetryCounter, unblock::kWithNewValue, keyByte};
}

template <CommandName Name, KeyChange How, class Record>
class ReplaceSecretApdu final : public Apdu {
public:
    ReplaceSecretApdu(u8 keyId, u8 scope, Input value)
        : Apdu{Name, KeyChangeHeader(How, CheckedKeyByte(keyId, scope))} {
        SetData(EncodeRecord<Record>(value.Required()));
    }
};

template <CommandName Name, KeyChange How>
class ReplacePublicRSAKeyApdu final : public Apdu {
public:
    ReplacePublicRSAKeyApdu(u8 keyId, u8 scope, Input exponent, Input modulus)
        : Apdu{Name, KeyChangeHeader(How, CheckedKeyByte(keyId, scope))} {
        SetData(EncodeRecord<TLVPublicRSAKeyData>(exponent.Required(), modulus.Required()));
    }
};

// Unlike creation, a change always carries the primes.
template <CommandName Name, KeyChange How>
class ReplacePrivateRSAKeyApdu final : public Apdu {
public:
    ReplacePrivateRSAKeyApdu(u8 form, u8 keyId, u8 scope, Input exponent, Input primes)
        : Apdu{Name, KeyChangeHeader(How, CheckedKeyByte(keyId, scope))} {
        SetData(form == rsa_form::kPublicExponentAndPrimes
                    ? EncodeRecord<TLVPrivateRSAKeyData>(exponent.Required(), primes.Required())
                    : EncodeRecord<TLVPrivateRSAKey2Data>(exponent.Required(), primes.Required()));
    }
};

template <CommandName Name, KeyChange How>
class ReplaceCurveApdu final : public Apdu {
public:
    ReplaceCurveApdu(u8 keyType, u16 keyId, const CurveParameters& curve)
        : Apdu{Name, KeyChangeHeader(How, CheckedKeyByte(keyId))} {
        SetData(EncodeCurve(keyType, curve));
    }
};

template <CommandName Name, KeyChange How, class Record>
class ReplaceECCKeyApdu final : public Apdu {
public:
    ReplaceECCKeyApdu(u8 keyType, u8 keyId, Input value, CurveFile curve)
        : Apdu{Name, KeyChangeHeader(How, CheckedKeyByte(keyId))} {
        SetData(EncodeRecord<Record>(keyType, value.Required(), curve));
    }
};

using ChangePINApdu = ReplaceSecretApdu<"Change PIN\r\n", KeyChange::Change, TLVPINKeyData>;
using ChangeDESKeyApdu = ReplaceSecretApdu<"Change DES Key\r\n", KeyChange::Change, TLVDESKeyData>;
using ChangeAESKeyApdu = ReplaceSecretApdu<"Change AES Key\r\n", KeyChange::Change, TLVAESKeyData>;
using ChangePublicRSAKeyApdu = ReplacePublicRSAKeyApdu<"Change Public RSA Key\r\n", KeyChange::Change>;
using ChangePrivateRSAKeyApdu = ReplacePrivateRSAKeyApdu<"Change Private RSA Key\r\n", KeyChange::Change>;
using ChangeECCCurveDataFileApdu = ReplaceCurveApdu<"Change ECC Curve Data File\r\n", KeyChange::Change>;
using ChangePublicECCKeyApdu =
    ReplaceECCKeyApdu<"Change Public ECC Key\r\n", KeyChange::Change, TLVPublicECCData>;
using ChangePrivateECCKeyApdu =
    ReplaceECCKeyApdu<"Change Private ECC Key\r\n", KeyChange::Change, TLVPrivateECCData>;

using UnlockAndChangePINApdu =
    ReplaceSecretApdu<"Unlock And Change PIN\r\n", KeyChange::UnlockAndChange, TLVPINKeyData>;
using UnlockAndChangeDESKeyApdu =
    ReplaceSecretApdu<"Unlock And Change DES Key\r\n", KeyChange::UnlockAndChange, TLVDESKeyData>;
using UnlockAndChangeAESKeyApdu =
    ReplaceSecretApdu<"Unlock And Change AES Key\r\n", KeyChange::UnlockAndChange, TLVAESKeyData>;
using UnlockAndChangePublicRSAKeyApdu =
    ReplacePublicRSAKeyApdu<"Unlock And Change Public RSA Key\r\n", KeyChange::UnlockAndChange>;
using UnlockAndChangePrivateRSAKeyApdu =
    ReplacePrivateRSAKeyApdu<"Unlock And Change Private RSA Key\r\n", KeyChange::UnlockAndChange>;
using UnlockAndChangeECCCurveDataFileApdu =
    ReplaceCurveApdu<"Unlock and Change ECC Curve Data File\r\n", KeyChange::UnlockAndChange>;
using UnlockAndChangePublicECCKeyApdu =
    ReplaceECCKeyApdu<"Unlock and Change Public ECC Key\r\n", KeyChange::UnlockAndChange, TLVPublicECCData>;
using UnlockAndChangePrivateECCKeyApdu =
    ReplaceECCKeyApdu<"Unlock and Change Private ECC Key\r\n", KeyChange::UnlockAndChange, TLVPrivateECCData>;

}  // namespace valcora::TirelLib
