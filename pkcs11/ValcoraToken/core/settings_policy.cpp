// The user's personalisation policy.
#include <cstring>
#include <variant>

#include "core/settings.h"

namespace valcora {
namespace {

constexpr u32 kNotSet = 0xFFFFFFFF;

struct PolicyValue {
    const char* name;
    std::variant<u8 PinComp::*, i16 PinComp::*, u32 PinComp::*> field;
};

// clang-format off
#define VALUE(name) PolicyValue{#name, &PinComp::name}
constexpr PolicyValue kPolicyValues[] = {
    VALUE(UserKeyType), VALUE(UserMaxChars), VALUE(UserMinChars), VALUE(UserMinNum),
    VALUE(UserMinAlphaNumeric), VALUE(UserMinNonAlphaNumeric), VALUE(UserMinLower), VALUE(UserMinUpper),
    VALUE(UserMinAlphaBetic), VALUE(UserMaxUnblock), VALUE(UserMaxAttempts), VALUE(UserMustChange),
    VALUE(AdminIsChalRes), VALUE(AdminMaxChars), VALUE(AdminMinChars), VALUE(AdminMinNum),
    VALUE(AdminMinAlphaNumeric), VALUE(AdminMinNonAlphaNumeric), VALUE(AdminMinLower), VALUE(AdminMinUpper),
    VALUE(AdminMinAlphaBetic), VALUE(AdminMaxAttempts), VALUE(LimitDF), VALUE(PkcsDirSize), VALUE(CardType),
    VALUE(DeltaInMinutes), VALUE(DeltaInDays), VALUE(UserPinHistoryCount), VALUE(AdminPinHistoryCount),
    VALUE(AllowCardWipe), VALUE(ImageQuality), VALUE(EnrollmentPurpose), VALUE(MaxBioFingers),
    VALUE(GenerateX931RsaKeys), VALUE(MaxUnblockBio), VALUE(UserMustChangeAfterUnlock), VALUE(Occurrence),
    VALUE(Sequence), VALUE(AdminOccurrence), VALUE(AdminSequence), VALUE(DSSupport), VALUE(Max1024DSKeys),
    VALUE(Max2048DSKeys), VALUE(MaxCharsDSPIN), VALUE(MinCharsDSPIN), VALUE(MinNumDSPIN),
    VALUE(MinAlphaNumericDSPIN), VALUE(MinNonAlphaNumericDSPIN), VALUE(MinLowerDSPIN), VALUE(MinUpperDSPIN),
    VALUE(MinAlphaBeticDSPIN), VALUE(OccurrenceDSPIN), VALUE(SequenceDSPIN), VALUE(MaxUnblockUserDSPIN),
    VALUE(MaxAttemptsUserDSPIN), VALUE(MaxCharsDSPUK), VALUE(MinCharsDSPUK), VALUE(MinNumDSPUK),
    VALUE(MinAlphaNumericDSPUK), VALUE(MinNonAlphaNumericDSPUK), VALUE(MinLowerDSPUK), VALUE(MinUpperDSPUK),
    VALUE(MinAlphaBeticDSPUK), VALUE(OccurrenceDSPUK), VALUE(SequenceDSPUK), VALUE(MaxUnblockUserDSPUK),
    VALUE(MaxAttemptsUserDSPUK), VALUE(DSSynchOption), VALUE(DSVerificationPolicy),
};
#undef VALUE
// clang-format on
static_assert(std::size(kPolicyValues) == 69);

// A number too wide for its field is cut, so all one-bits mean "not set" at every width.
template <class Field>
void Store(Field& field, u32 number) {
    field = static_cast<Field>(number);
}

}  // namespace

void ReadPersonalizationPolicy(PinComp* record) {
    record->version = PinComp::kVersion;
    std::memset(record->PinChangeDate, 0xFF, sizeof record->PinChangeDate);
    std::memset(record->reserved4, 0xFF, sizeof record->reserved4);

    const platform::RegistryKey key = ProductKey(platform::Hive::User).SubKey("Personalization");
    const bool hasPolicy = key.Exists();
    for (const PolicyValue& value : kPolicyValues) {
        const u32 number = hasPolicy ? ReadNumberSetting(key, value.name).value_or(kNotSet) : kNotSet;
        std::visit([&](auto field) { Store(record->*field, number); }, value.field);
    }
}

}  // namespace valcora
