// ValcoraCardAPI: what the card offers and how its policy is set.
#include <algorithm>

#include "cardapi/data_objects.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/error_handling.h"

namespace valcora {
namespace {

constexpr u32 kMaxMemoryFigureSize = 4;

constexpr u16 kMaxFeaturesSize = 100;
constexpr std::size_t kMinFeaturesSize = 2;
constexpr u8 kFingerprintsOn = 0x02;

}  // namespace

u32 ValcoraCardAPI::GetFreeMemory() {
    TirelDFInfoEx application{};
    u16 size = sizeof application;
    IgnoringCardErrors([&] { GetDFInfo(StringFID{card_folder::kApplication}, &size, &application); });
    const bool hasQuota = application.ext1 != 0;
    if (hasQuota) {
        return application.ext2;
    }

    SelectMF();
    u32 freeBytes = 0;
    if (IgnoringCardErrors([&] { freeBytes = ReadMemoryFigure(card_tag::kFreeMemoryLong); })) {
        return freeBytes;
    }
    return ReadMemoryFigure(card_tag::kFreeMemoryShort);
}

u32 ValcoraCardAPI::GetFreeMemoryMin() {
    SelectMF();
    const u32 onCard = ReadMemoryFigure(card_tag::kFreeMemory);

    const ByteView name = ViewOf(card_folder::kApplication);
    TirelDFInfo application{};
    Check(TirelSelectDFByName(m_talker, 0, name.data(), LengthOf(name), &application, &m_lastSW));
    const bool hasQuota = application.info85High != 0;
    return hasQuota ? std::min<u32>(onCard, application.info85Low) : onCard;
}

u32 ValcoraCardAPI::ReadMemoryFigure(u16 tag) {
    const Bytes figure = GetDataHere(tag, kMaxMemoryFigureSize);
    return NumberAt(figure, 0, figure.size());
}

bool ValcoraCardAPI::IsBiometricSupported() {
    if (!CardCapabilities::Read(*this).Offers(capability_head::kFingerprints)) {
        return false;
    }
    // Cards without the switch have fingerprints on.
    const auto features = TryReadDataObject(*this, MFFID{}, card_tag::kFeatures, kMaxFeaturesSize);
    return !features || (features->size() >= kMinFeaturesSize && (features->back() & kFingerprintsOn) != 0);
}

u32 ValcoraCardAPI::GetMinRSAKeySize() {
    return CardCapabilities::Read(*this).MinRsaBits();
}

u32 ValcoraCardAPI::GetMinRSAKeySize2() {
    return GetMinRSAKeySize();
}

u32 ValcoraCardAPI::GetMaxRSAKeySize() {
    return CardCapabilities::Read(*this).MaxRsaBits();
}

u32 ValcoraCardAPI::GetMaxRSAKeySize2() {
    return CardCapabilities::Read(*this).SecondMaxRsaBits();
}

u8 ValcoraCardAPI::GetAuthMode() {
    const auto header = TryReadPolicyObject(*this, card_tag::kPolicyHeader, PolicyOrder::ApplicationFirst);
    return header ? auth_mode::FromPolicy(ByteAt(*header, policy_header::kAuthMode)) : auth_mode::kPin;
}

bool ValcoraCardAPI::IsKeyGenOptionSet() {
    const auto option = TryReadPolicyObject(*this, card_tag::kGenerateX931, PolicyOrder::MasterFileFirst);
    return option && ByteAt(*option, 0) != 0;
}

}  // namespace valcora
