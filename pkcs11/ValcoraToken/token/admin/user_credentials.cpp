#include "token/admin/user_credentials.h"

#include <algorithm>

#include "cardapi/card_codes.h"
#include "cardapi/data_objects.h"
#include "cardapi/pin_policy.h"
#include "core/error_handling.h"
#include "token/admin/card_structure.h"
#include "token/admin/card_wipe.h"
#include "token/auth/credential_writer.h"
#include "token/auth/random_pin.h"
#include "token/policy/card_settings.h"
#include "token/policy/pin_state.h"

namespace valcora {
namespace {

constexpr int kMaxRandomPins = 200;

// A key that may never be unblocked says so in its rules instead.
void LimitUnblocking(ICardAPI& card, u16 key, u8 limit) {
    if (limit != card_key::kNeverUnblock) {
        card.SetKeyAttribute8C(ShortFID{key}, limit);
    }
}

void CreateFingerKey(ICardAPI& card, u8 authMode, u8 tryLimit, u8 unblockLimit, u32 wipeOption) {
    const ByteView matcher = ViewOf(card_key::kFingerMatcher);
    card.CreateBiometricKey(
        ShortFID{card_key::kFingers}, tryLimit, matcher.data(), LengthOf(matcher), nullptr, 0, nullptr, 0,
        ValcoraIEFAccessCondition{KeyAccess::FingerKey, authMode, unblockLimit | wipeOption});
    LimitUnblocking(card, card_key::kFingers, unblockLimit);
}

// The administration exports take a card that cannot select its master file, or has no issuer's mark there,
// as one without issued keys.
bool HasIssuedFingerKey(ICardAPI& card, CredentialsFor purpose) {
    if (purpose == CredentialsFor::Initialisation) {
        return HasIssuedKey(card, card_key::kFingers);
    }
    bool issued = false;
    IgnoringCardErrors([&] { issued = HasIssuedKey(card, card_key::kFingers); });
    return issued;
}

// The card enforces none of a new key's rules until it is activated: anybody could change such a PIN, or
// enrol a finger. Initialisation activates the master file once more at its end. The administration exports
// have no later step, so for them a refused activation fails the call, which then takes the new keys away.
void ActivateUserKeys(ICardAPI& card, CredentialsFor purpose, bool twoNewKeys) {
    if (purpose == CredentialsFor::Initialisation) {
        ActivateMasterFile(card);
        return;
    }
    // Where the master file cannot be selected, the key made last stays current, and is all that the
    // activation reaches.
    try {
        card.SelectMF();
    } catch (const ckExcept&) {
        if (twoNewKeys) {
            throw;
        }
    }
    card.ActivateCurrentFile();
}

// `valueRefused`, where given, tells whether the card answered the PIN's creation by refusing its value.
void CreateUserKeys(ValcoraCardAPI& card, u8 authMode, ByteView pin, CredentialsFor purpose,
                    bool* valueRefused = nullptr) {
    u32 counters = kUserCountersWithoutPolicy;
    u8 fingerUnblockLimit = 0;
    IgnoringCardErrors([&] { counters = ReadPinCounterConfig(card); });
    IgnoringCardErrors([&] { fingerUnblockLimit = ReadMaxUnblockBio(card); });
    const u8 tryLimit = pin_counters::UserTries(counters);
    const u32 wipeOption = KeyWipeOption(card, purpose == CredentialsFor::Initialisation);

    if (auth_mode::UsesPin(authMode)) {
        try {
            CredentialWriter{card}.CreatePin(card_key::kUserPin, tryLimit, pin, nullptr);
        } catch (const ckExcept&) {
            if (valueRefused != nullptr) {
                *valueRefused = card.Answered(card_status::kWrongData);
            }
            throw;
        }
        LimitUnblocking(card, card_key::kUserPin, pin_counters::UserUnblocks(counters));
    }
    bool madeFingerKey = false;
    if (auth_mode::UsesFinger(authMode) && !HasIssuedFingerKey(card, purpose)) {
        CreateFingerKey(card, authMode, tryLimit, fingerUnblockLimit, wipeOption);
        madeFingerKey = true;
    }
    if (auth_mode::UsesPin(authMode)) {
        // The rules take only the unblock limit from the counters.
        constexpr u32 kUnblockLimitBits = 0x00FF0000;
        card.SetAccessConditions(ShortFID{card_key::kUserPin},
                                 ValcoraIEFAccessCondition{KeyAccess::UserPin, authMode,
                                                           (counters & kUnblockLimitBits) | wipeOption});
    }
    ActivateUserKeys(card, purpose, auth_mode::UsesPin(authMode) && madeFingerKey);
    StampPinChangeDate(card);
}

std::vector<u16> UserKeys(u8 authMode) {
    std::vector<u16> keys;
    if (auth_mode::UsesPin(authMode)) {
        keys.push_back(card_key::kUserPin);
    }
    if (auth_mode::UsesFinger(authMode)) {
        keys.push_back(card_key::kFingers);
    }
    return keys;
}

}  // namespace

void CreateUserCredentials(ValcoraCardAPI& card, u8 authMode, ByteView pin, CredentialsFor purpose) {
    CreatingKeys(card, UserKeys(authMode), [&] { CreateUserKeys(card, authMode, pin, purpose); });
}

void SetupBiometricObject(ValcoraCardAPI& card, u8 authMode) {
    const bool needsPin = auth_mode::UsesPin(authMode);
    const PinRules rules = PinRules::Of(
        TryReadPolicyObject(card, card_tag::kUserPinRules, PolicyOrder::ApplicationFirst).value_or(Bytes{}));
    // The user could never replace the random PIN, and the token would be of no use.
    if (needsPin && !SomePinMeets(rules)) {
        throw ckePinInvalid{};
    }
    // A card may have quality rules of its own, so one that refuses a PIN's value is offered another. Any
    // other failure ends the run with its error: a card that has gone or refuses more would be sent PIN after
    // PIN.
    for (int attempt = 0; attempt < kMaxRandomPins; ++attempt) {
        const SecureBytes pin = needsPin ? RandomPolicyPin(rules) : SecureBytes{};
        bool valueRefused = false;
        try {
            CreatingKeys(card, UserKeys(authMode), [&] {
                CreateUserKeys(card, authMode, pin, CredentialsFor::Initialisation, &valueRefused);
            });
            return;
        } catch (const ckExcept&) {
            if (!valueRefused) {
                throw;
            }
        }
    }
    throw ckePinInvalid{};
}

}  // namespace valcora
