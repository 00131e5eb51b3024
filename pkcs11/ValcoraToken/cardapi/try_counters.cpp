// ValcoraCardAPI: asking for and refilling the try counters.
#include <algorithm>

#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/log.h"
#include "valcora/pkcs11_types.h"

namespace valcora {
namespace {

constexpr u8 kUnblockLimitAttribute = 0x8C;

// A credential that is not in use keeps kNoCounter, which is above every real count.
struct UserTries {
    u8 pin = ICardAPI::kNoCounter;
    u8 finger = ICardAPI::kNoCounter;
};

template <class Prober>
UserTries ProbeUser(u8 authMode, Prober probe) {
    UserTries tries;
    if (auth_mode::UsesPin(authMode)) {
        tries.pin = probe(card_key::kUserPin).TriesLeft();
    }
    if (auth_mode::UsesFinger(authMode)) {
        tries.finger = probe(card_key::kFingers).TriesLeft();
    }
    return tries;
}

u8 TriesUntilLockedOut(u8 authMode, UserTries tries) {
    switch (authMode) {
        case auth_mode::kPin:
            return tries.pin;
        case auth_mode::kFinger:
            return tries.finger;
        case auth_mode::kPinOrFinger:
            return std::max(tries.pin, tries.finger);
        case auth_mode::kPinAndFinger:
            return std::min(tries.pin, tries.finger);
        default:
            throw ckeFunctionFailed{};
    }
}

}  // namespace

u32 ValcoraCardAPI::GetPINRemainingAttempts(u32 userType, bool selectMF) {
    if (selectMF) {
        SelectMF();
    }
    const auto probe = [&](u16 key) {
        if (IsProtected()) {
            return Probe(key);
        }
        SelectFile(key);
        return SendSelectedKeyProbe(m_talker);
    };

    UserTries tries;
    if (userType == CKU_USER) {
        tries = ProbeUser(m_authMode, probe);
    } else {
        if (!IsProtected()) {
            LogSecondary("  CTokenTirel::GetPINRemainingAttempts ");
        }
        tries.pin = probe(card_key::kOfficer).TriesLeft();
    }
    const u8 count = userType == CKU_SO ? tries.pin : TriesUntilLockedOut(m_authMode, tries);
    return count == kNoCounter ? kUnlimitedTries : count;
}

void ValcoraCardAPI::GetUserRemainingAttempts(u8* out, i32 mode) {
    Required(out);
    const UserTries tries = ProbeUser(m_authMode, [&](u16 key) { return Probe(key); });
    if (mode == kCombinedTries) {
        out[0] = std::min(tries.pin, tries.finger);
    } else {
        out[0] = tries.pin;
        out[1] = tries.finger;
    }
}

void ValcoraCardAPI::GetSORemainingAttempts(u8* out, i32 /*unused*/, bool viaSelect) {
    u8& tries = Required(out);
    if (viaSelect) {
        SelectKey(card_key::kOfficer);
        tries = SendCryptogram(m_talker).TriesLeft();
    } else {
        tries = Probe(card_key::kOfficer).TriesLeft();
    }
}

bool ValcoraCardAPI::IsPINBlocked(const IFID& key) {
    // Only the secure mode counts here; a card that is protected by its capabilities takes either probe.
    const u16 id = IdOf(key);
    return (m_secureMode != 0 ? SendProof(m_talker, ProofKind::Pin, id) : SendVerify(m_talker, id))
        .IsBlocked();
}

CredentialAnswer ValcoraCardAPI::Probe(u16 key) {
    return IsProtected() ? SendProof(m_talker, ProofKind::Pin, key) : SendVerify(m_talker, key);
}

void ValcoraCardAPI::UnblockKey(const IFID& key) {
    SelectFile(IdOf(key));
    Check(TirelUnlockKey(m_talker, kSelectedKey, &m_lastSW));
}

void ValcoraCardAPI::SetKeyAttribute8C(const IFID& key, u8 value) {
    SelectKey(IdOf(key));
    Check(TirelSetKeyAttributes(m_talker, kUnblockLimitAttribute, value, &m_lastSW));
}

}  // namespace valcora
