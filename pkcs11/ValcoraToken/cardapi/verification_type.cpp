#include "cardapi/verification_type.h"

#include "cardapi/flat_result.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/reader.h"
#include "core/error_handling.h"
#include "core/settings.h"

namespace valcora {
namespace {

u8 AskForVerificationType(TirelTalkerHandle talker) {
    ValcoraCardAPI card{talker};
    const u8 mode = card.GetAuthMode();
    if (mode != auth_mode::kPinOrFinger) {
        return mode;
    }
    const std::optional<u8> configured = ConfiguredVerificationType();
    return configured ? *configured : ReadStoredVerificationType(card);
}

}  // namespace

std::optional<u8> ConfiguredVerificationType() {
    const u32 setting = GetVerificationType();
    if (setting == kVerificationTypeFromCard || setting == kVerificationTypeNotSet) {
        return std::nullopt;
    }
    return LowByte(setting);
}

u8 ReadStoredVerificationType(ICardAPI& card) {
    u8 stored = 0;
    u16 length = 1;
    const bool read = IgnoringCardErrors(
        [&] { card.ReadBinary(FIDInMFPathFID{card_file::kVerificationType}, 0, &length, &stored); });
    const bool isPreference = read && (stored == auth_mode::kPin || stored == auth_mode::kFinger);
    return isPreference ? stored : auth_mode::kPinOrFinger;
}

void ProbeVerificationType(const char* readerName, u8* verificationType, bool callerHoldsTransaction) {
    TirelTalkerHandle talker = nullptr;
    RequireOk(TirelCreateTalker(readerName, &talker));
    const ScopeExit destroy{[&] { TirelDestroyTalker(talker); }};
    RequireOk(TirelConnect(talker, TirelLib::kProtocolT1, true));
    const ScopeExit disconnect{[&] { TirelDisconnect(talker); }};

    if (callerHoldsTransaction) {
        *verificationType = AskForVerificationType(talker);
        return;
    }
    RequireOk(TirelBeginTransaction(talker));
    const ScopeExit endTransaction{[&] { TirelEndTransaction(talker); }};
    *verificationType = AskForVerificationType(talker);
}

}  // namespace valcora
