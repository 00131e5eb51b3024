// ValcoraCardAPI: creating and changing PINs and the officer's key.
//
// A value is wrapped before the first command, so that one that cannot be leaves the card as it was.
#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/key_wrapping.h"
#include "cardapi/pin_policy.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/error_handling.h"
#include "core/settings.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

constexpr u8 kTicketAttribute = 0x8B;
constexpr u32 kTicketAttributeValue = 7;

constexpr u32 kSingleDesKeySize = 8;
constexpr u32 kTwoKeyDesKeySize = 16;
constexpr u32 kThreeKeyDesKeySize = 24;

}  // namespace

void ValcoraCardAPI::CreatePIN(const IFID& key, u8 tryLimit, const u8* pin, u32 pinLength,
                               const IIEFAccessCondition* conditions, const u8* exponent, u32 exponentLength,
                               const u8* modulus, u32 modulusLength) {
    const u16 id = IdOf(key);
    TirelObjectHandle rules =
        conditions == nullptr ? nullptr : As<ValcoraIEFAccessCondition>(*conditions).Build();

    if (IsProtected()) {
        const Bytes wrapped = WrapPin({ViewOf(exponent, exponentLength), ViewOf(modulus, modulusLength)},
                                      ViewOf(pin, pinLength));
        const Bytes blank(card_key::kMaxPinLength);
        const auto create = m_secureMode != 0 && id == card_key::kOfficer ? TirelCreatePIN2 : TirelCreatePIN;
        SelectMF();
        Check(create(m_talker, id, tryLimit, blank.data(), LengthOf(blank), nullptr, &m_lastSW));
        LoadWrapped(id, wrapped, LowByte(pinLength));
    } else {
        SelectMF();
        Check(TirelCreatePIN(m_talker, id, tryLimit, pin, pinLength, nullptr, &m_lastSW));
    }
    if (rules != nullptr) {
        ReplaceRules(id, rules);
    }
}

void ValcoraCardAPI::CreateDESKey(const IFID& key, u8 tryLimit, const u8* value, u32 valueLength,
                                  const IIEFAccessCondition& conditions, const u8* exponent,
                                  u32 exponentLength, const u8* modulus, u32 modulusLength) {
    const u16 id = IdOf(key);
    TirelObjectHandle rules = As<ValcoraIEFAccessCondition>(conditions).Build();
    const auto create = [&](ByteView initialValue) {
        const u8 kind = m_secureMode != 0 ? key_header::kSecureCredentialKind : key_header::kCredentialKind;
        SelectMF();
        Check(TirelCreateDESKey(m_talker, id, tryLimit, kind, key_header::kSecretKeyUsage,
                                initialValue.data(), LengthOf(initialValue), nullptr, &m_lastSW));
    };

    if (IsProtected()) {
        const Bytes wrapped =
            WrapWithPublicKey({ViewOf(exponent, exponentLength), ViewOf(modulus, modulusLength)},
                              RequiredBytes(value, valueLength));
        create(Bytes(valueLength));
        LoadWrapped(id, wrapped);
    } else {
        create(ViewOf(value, valueLength));
    }
    ReplaceRules(id, rules);
}

void ValcoraCardAPI::CreateTicketKey(const u8* exponent, const u8* modulus, u32 modulusLength) {
    const ValcoraIEFAccessCondition conditions{KeyAccess::TicketKey, m_authMode};
    const SecureBytes value = GetTicketKeyValue();
    CreatePIN(ShortFID{card_key::kTicket}, 0, value.data(), LengthOf(value), nullptr, exponent,
              LengthOf(kImportExponent), modulus, modulusLength);

    SelectFile(card_key::kTicket);
    Check(TirelSetKeyAttributes(m_talker, kTicketAttribute, kTicketAttributeValue, &m_lastSW));
    Check(TirelManageAttrib(m_talker, conditions.Build(), &m_lastSW));

    SelectMF();
    // The key works whether or not the card agrees to activate its master file once more.
    IgnoringCardErrors([&] { ActivateCurrentFile(); });
}

void ValcoraCardAPI::ChangePIN(const IFID& key, const u8* pin, u32 pinLength, bool checkPolicy,
                               const u8* exponent, u32 exponentLength, const u8* modulus, u32 modulusLength) {
    const u16 id = IdOf(key);
    const WrappingKey wrappingKey{ViewOf(exponent, exponentLength), ViewOf(modulus, modulusLength)};
    const Bytes wrapped = IsProtected() ? WrapPin(wrappingKey, ViewOf(pin, pinLength)) : Bytes{};

    if (checkPolicy && id == card_key::kUserPin) {
        CheckUserPinPolicy(pin, pinLength);
    } else if (checkPolicy && id == card_key::kOfficer) {
        CheckSOPinPolicy(pin, pinLength);
    }

    SelectMF();
    if (IsProtected()) {
        LoadWrapped(id, wrapped, LowByte(pinLength));
    } else {
        SelectFile(id);
        Check(TirelChangePIN(m_talker, kSelectedKey, pin, pinLength, &m_lastSW));
    }
}

void ValcoraCardAPI::ChangeDESKey(const IFID& key, const u8* value, u32 valueLength, const u8* exponent,
                                  u32 exponentLength, const u8* modulus, u32 modulusLength) {
    const u16 id = IdOf(key);
    const bool isTripleDes = valueLength == kTwoKeyDesKeySize || valueLength == kThreeKeyDesKeySize;
    if (!isTripleDes && (valueLength != kSingleDesKeySize || m_secureMode != 0)) {
        throw ckePinLenRange{};
    }

    if (IsProtected()) {
        const Bytes wrapped =
            WrapWithPublicKey({ViewOf(exponent, exponentLength), ViewOf(modulus, modulusLength)},
                              RequiredBytes(value, valueLength));
        SelectMF();
        LoadWrapped(id, wrapped);
    } else {
        SelectKey(id);
        Check(TirelChangeDESKey(m_talker, kSelectedKey, value, valueLength, &m_lastSW));
    }
}

void ValcoraCardAPI::CheckUserPinPolicy(const u8* pin, u32 length) {
    CheckPinPolicy(*this, kUserPinPolicy, ViewOf(pin, length));
}

void ValcoraCardAPI::CheckSOPinPolicy(const u8* pin, u32 length) {
    CheckPinPolicy(*this, kOfficerPinPolicy, ViewOf(pin, length));
}

}  // namespace valcora
