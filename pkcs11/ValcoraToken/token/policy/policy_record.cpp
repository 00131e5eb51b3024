#include "token/policy/policy_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/arguments.h"
#include "core/error_handling.h"
#include "core/log.h"
#include "core/settings.h"
#include "token/admin/card_wipe.h"
#include "token/card_files.h"
#include "token/policy/card_settings.h"
#include "token/policy/policy_coding.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// The record versions that brought new fields.
constexpr u32 kVersionWithHistory = 8;
constexpr u32 kVersionWithUnlockRule = 10;
constexpr u32 kVersionWithRunLimits = 11;

constexpr u8 kExclusiveCardTypes = 0x02 | 0x04;

std::size_t SizeToCopy(u32 length) {
    return std::min<std::size_t>(length, sizeof(PinComp));
}

// A caller's record of another length, with what reading and writing both supply for it.
PinComp FromOlderRecord(const PinComp* record, u32 length, const char* operation) {
    PinComp policy{};
    std::memcpy(&policy, record, SizeToCopy(length));
    policy.MaxUnblockBio = 0;
    if (policy.version < kVersionWithUnlockRule) {
        policy.UserMustChangeAfterUnlock = 0;
    }
    if (policy.version < kVersionWithHistory) {
        LogHeaded("\n ", operation, " comp->version = ", policy.version);
        policy.UserPinHistoryCount = 1;
        policy.AdminPinHistoryCount = 0;
        policy.AllowCardWipe = 0;
        policy.GenerateX931RsaKeys = 0;
    }
    return policy;
}

bool IsX931Supported(ICardAPI& card) {
    return CardCapabilities::Read(card).Offers(capability_head::kX931);
}

void RequirePolicyFitsCard(ICardAPI& card, const PinComp& policy) {
    if ((policy.CardType & kExclusiveCardTypes) == kExclusiveCardTypes) {
        throw ckeDataInvalid{};
    }
    const bool wantsFingers =
        policy.UserKeyType >= auth_mode::kFinger && policy.UserKeyType <= auth_mode::kPinAndFinger;
    if (wantsFingers && !card.IsBiometricSupported()) {
        throw ckeQenBiometricNotSupported{};
    }
    if (policy.GenerateX931RsaKeys != 0 && !IsX931Supported(card)) {
        throw ckeQenX931RsaNotSupported{};
    }
}

void ReplaceDataObjectFile(ValcoraToken& token, u16 file, const std::vector<PolicyObject>& objects) {
    DeleteFromMasterFile(token.Card(), {file});
    CreateDataObjectFile(token.Card(), MFFID{}, file, {DOFAccess::Free, token.AuthMode()});
    for (const PolicyObject& object : objects) {
        WriteDataObject(token.Card(), PathFID{}, object.tag, object.value);
    }
}

void WritePolicy(ValcoraToken& token, PinComp& policy) {
    if (policy.DSSupport != 0) {
        throw ckeDataInvalid{};
    }
    if (policy.ImageQuality == 0) {
        const u8 machineQuality = GetBioImageQuality();
        policy.ImageQuality = machineQuality != 0 ? machineQuality : kDefaultImageQuality;
    }
    RequirePolicyFitsCard(token.Card(), policy);
    token.PresentTransportKey();
    token.Card().SelectMF();
    ReplaceDataObjectFile(token, card_file::kPolicy, EncodePolicyFile(policy));
    ReplaceDataObjectFile(token, card_file::kPinState, EncodePinStateFile(policy));
}

// Reads policy objects, each from the folder that holds it.
class PolicyReader {
public:
    PolicyReader(ICardAPI& card, PolicyOrder order, PinComp& policy) : m_card(card), m_policy(policy) {
        if (order == PolicyOrder::MasterFileFirst) {
            std::swap(m_folders.front(), m_folders.back());
        }
    }

    // For the objects that every policy has. Returns the folder that answered, or else null.
    const IFID* Search(u16 tag) {
        for (const IFID* folder : m_folders) {
            if (const auto object = TryReadDataObject(m_card, *folder, tag)) {
                if (!object->empty()) {
                    DecodePolicyObject(tag, object, m_policy);
                }
                return folder;
            }
        }
        DecodePolicyObject(tag, std::nullopt, m_policy);
        return nullptr;
    }

    // For the others, which count only beside the objects that they belong with: in the folder that answered,
    // or else the first.
    void ReadFrom(const IFID* folder, u16 tag) {
        DecodePolicyObject(
            tag, TryReadDataObject(m_card, folder != nullptr ? *folder : *m_folders.front(), tag), m_policy);
    }

private:
    ICardAPI& m_card;
    PinComp& m_policy;
    StringFID m_application{card_folder::kApplication};
    MFFID m_masterFile;
    std::array<const IFID*, 2> m_folders{&m_application, &m_masterFile};
};

// Where the card cannot tell, initialisation would have made the key.
bool KeepsIssuersOfficerKey(ICardAPI& card) {
    bool kept = false;
    IgnoringCardErrors([&] { kept = HasIssuedKey(card, card_key::kOfficer); });
    return kept;
}

void ReadPolicy(ValcoraToken& token, PolicyOrder order, PinComp& policy) {
    using namespace card_tag;
    policy.version = PinComp::kVersion;
    PolicyReader reader{token.Card(), order, policy};
    const IFID* policyFolder = reader.Search(kPolicyHeader);
    // Initialisation gave the officer of a token without a header the tries that it falls back on, and not
    // those of the default header. A card that keeps its issuer's key keeps that key's tries, which it does
    // not tell: for these the default stands, which names no limit.
    if (policyFolder == nullptr && token.IsTokenReady() && !KeepsIssuersOfficerKey(token.Card())) {
        policy.AdminMaxAttempts = pin_counters::OfficerTries(kOfficerCountersWithoutPolicy);
    }
    for (const u16 tag : {kCardType, kUserPinRules, kOfficerPinRules}) {
        reader.Search(tag);
    }
    const u8 machineQuality = GetBioImageQuality();
    for (const u16 tag : kOptionalPolicyTags) {
        if (tag == kImageQuality && machineQuality != 0) {
            policy.ImageQuality = machineQuality;
        } else {
            reader.ReadFrom(policyFolder, tag);
        }
    }
    reader.ReadFrom(reader.Search(kMustChange), kPinChangeDate);
}

}  // namespace

void writePinComp(ValcoraToken& token, PinComp* record, u32 length) {
    RequireNonNull(record);
    if (length == sizeof(PinComp)) {
        WritePolicy(token, *record);
        return;
    }
    PinComp policy = FromOlderRecord(record, length, "writePinComp");
    if (policy.version < kVersionWithRunLimits) {
        policy.Occurrence = policy.Sequence = policy.AdminOccurrence = policy.AdminSequence =
            pin_rules::kNoLimit;
        policy.DSSupport = 0;
    }
    WritePolicy(token, policy);
}

void readPinComp(ValcoraToken& token, PinComp* record, u32 length, PolicyOrder order) {
    RequireNonNull(record);
    PinComp policy = length == sizeof(PinComp) ? *record : FromOlderRecord(record, length, "readPinComp");
    ReadPolicy(token, order, policy);
    std::memcpy(record, &policy, SizeToCopy(length));
}

}  // namespace valcora
