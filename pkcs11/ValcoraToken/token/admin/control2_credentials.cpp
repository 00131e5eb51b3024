#include "token/admin/control2_credentials.h"

#include <optional>

#include "cardapi/data_objects.h"
#include "cardapi/flat_result.h"
#include "cardapi/pin_policy.h"
#include "cardlib/flat/reader.h"
#include "core/error_handling.h"
#include "token/admin/user_credentials.h"
#include "token/auth/credential_writer.h"
#include "token/auth/officer_key.h"
#include "token/cache/card_mod_folder.h"
#include "token/cache/shared_memory.h"
#include "token/token_record.h"

namespace valcora {
namespace {

void LoadCardSettings(ValcoraCardAPI& card) {
    const bool secureMode = ReadRawRsaDisabledFlag(card);
    const u32 capabilities = CardCapabilities::Read(card).Head().value_or(0);
    card.Configure(card.GetAuthMode(), secureMode, capabilities, nullptr);
}

void Control2CheckPinPolicy(ICardAPI& card, ByteView pin) {
    RequireStorablePin(pin);
    CheckPinPolicy(card, kUserPinPolicy, pin);
}

void InvalidateSharedPinChangeCounter(TirelTalkerHandle talker) {
    const char* readerName = nullptr;
    RequireOk(TirelGetReaderName(talker, &readerName));
    CFSValcoraSharedMemory{readerName}.Image().pinChangeCounterValid = 0;
}

u8 Control2ReadPinChangeCounter(ValcoraCardAPI& card) {
    SelectOrCreateCardModFolder(card, card.m_authMode, CardModFiles::WithoutSecondCounters);
    return ReadCardPinChangeCounter(card);
}

// This library's tokens read the counter from the card before they present a kept PIN. Other builds of the
// middleware on the machine map the same block and may read the reader's copy: if that stayed, they would
// spend the new PIN's tries on the old one. It goes after a failure too, since the write may still have
// reached the card.
void Control2WritePinChangeCounter(ValcoraCardAPI& card, u8 value) {
    const ScopeExit invalidateCopy{[&] { InvalidateSharedPinChangeCounter(card.m_talker); }};
    WriteCardPinChangeCounter(card, value);
}

void AdvancePinChangeCounter(ValcoraCardAPI& card) {
    Control2WritePinChangeCounter(card, static_cast<u8>(Control2ReadPinChangeCounter(card) + 1));
}

// What the change of an existing PIN needs to find out first, on the master file: a blocked PIN is unblocked.
CredentialWriter PrepareUserPinChange(ValcoraCardAPI& card) {
    const ShortFID key{card_key::kUserPin};
    if (card.IsPINBlocked(key)) {
        card.UnblockKey(key);
    }
    return CredentialWriter{card};
}

}  // namespace

// Each change is held to the policy first, and replaces the credential after the counter has moved (see
// CredentialWriter). The change selects the master file again itself.
void Control2InitUserPIN(ValcoraCardAPI& card, ByteView pin) {
    LoadCardSettings(card);
    Control2CheckPinPolicy(card, pin);
    // Where a step failed for another reason than a missing PIN, the card refuses a second one. A counter
    // that cannot be moved ends the call, as it would have before any creation.
    std::optional<CredentialWriter> writer;
    const bool hasPin = IgnoringCardErrors([&] { writer.emplace(PrepareUserPinChange(card)); });
    bool changed = false;
    if (hasPin) {
        bool counted = false;
        try {
            writer->ReplacePin(card_key::kUserPin, pin, [&] {
                AdvancePinChangeCounter(card);
                counted = true;
            });
            changed = true;
        } catch (const ckExcept&) {
            if (!counted) {
                throw;
            }
        }
    }
    if (!changed) {
        CreateUserCredentials(card, card.m_authMode, pin, CredentialsFor::Administration);
    }
    AppendToPinHistory(card, kUserPinPolicy, pin);
    // A card without a PIN had no login to keep.
    if (!hasPin) {
        AdvancePinChangeCounter(card);
    }
    MarkUserPinInitialized(card);
}

void Control2UnblockUserPIN(ValcoraCardAPI& card, ByteView pin) {
    Control2CheckPinPolicy(card, pin);
    card.SelectMF();
    card.UnblockKey(ShortFID{card_key::kUserPin});
    LoadCardSettings(card);
    const CredentialWriter writer{card};
    writer.ReplacePin(card_key::kUserPin, pin, [&] { AdvancePinChangeCounter(card); });
    AppendToPinHistory(card, kUserPinPolicy, pin);
}

void Control2ChangeOfficerKey(ValcoraCardAPI& card, ByteView key) {
    LoadCardSettings(card);
    const SecureBytes value = ExpandOfficerKey(key);
    // Only the three-key form is left that the card API would send; a refused length moves no counter.
    if (value.size() != kOfficerKeySize) {
        throw ckePinLenRange{};
    }
    const CredentialWriter writer{card};
    writer.ReplaceDesKey(card_key::kOfficer, value, [&] { AdvancePinChangeCounter(card); });
    AppendToPinHistory(card, kOfficerPinPolicy, key);
}

}  // namespace valcora
