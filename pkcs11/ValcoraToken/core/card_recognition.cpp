#include "core/card_recognition.h"

#include <algorithm>

#include "core/error_handling.h"
#include "core/settings.h"

namespace valcora {
namespace {

constexpr std::size_t kMaxMatchedAtrSize = 64;
constexpr std::size_t kMaxListedAtrSize = sizeof SupportedCardRecord::atr;

// The historical bytes and check byte with which every release of the card operating system ends its ATR.
constexpr u8 kBuiltInTail[] = {0x80, 0x51, 0x00, 0x61, 0x00, 0x30, 0x00};
constexpr u8 kBuiltInTailMask[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00};

constexpr SupportedCardRecord kBuiltInCard{.name = "QEN Card Crypto (F)",
                                           .atr = {0x3B, 0xD6, 0x00, 0x00, 0x81, 0xB1, 0x80, 0x00, 0x1F, 0x00,
                                                   0x80, 0x51, 0x00, 0x61, 0x00, 0x30, 0x00},
                                           .atrLen = 17,
                                           .atrMask = {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF,
                                                       0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00},
                                           .atrMaskLen = 17};

struct RegisteredCard {
    SecureBytes atr;
    SecureBytes mask;
};

platform::RegistryKey CardsKey() {
    return ProductKey().SubKey(R"(TokenLibs\QENCard Crypto\Cards)");
}

// None when the entry has no ATR, or a value that is unreadable or above maxSize.
std::optional<RegisteredCard> ReadRegisteredCard(const std::string& name, std::size_t maxSize) {
    const platform::RegistryKey key = CardsKey().SubKey(name);
    auto atr = ReadSetting(key, "ATR", maxSize);
    if (!atr || atr->empty()) {
        return std::nullopt;
    }
    const bool hasMask = key.ValueSize("ATRMask").value_or(0) != 0;
    auto mask = hasMask ? ReadSetting(key, "ATRMask", maxSize) : SecureBytes(atr->size(), 0xFF);
    if (!mask) {
        return std::nullopt;
    }
    return RegisteredCard{std::move(*atr), std::move(*mask)};
}

// The pattern itself is not masked: one with a bit set outside the mask matches nothing.
bool Matches(ByteView atr, ByteView pattern, ByteView mask) {
    if (atr.size() != pattern.size() || atr.size() != mask.size()) {
        return false;
    }
    for (std::size_t i = 0; i < atr.size(); ++i) {
        if ((atr[i] & mask[i]) != pattern[i]) {
            return false;
        }
    }
    return true;
}

SupportedCardRecord RecordOf(const std::string& name, const RegisteredCard& card) {
    SupportedCardRecord record{.atrLen = LengthOf(card.atr), .atrMaskLen = LengthOf(card.mask)};
    name.copy(record.name, sizeof record.name - 1);
    std::ranges::copy(card.atr, record.atr);
    std::ranges::copy(card.mask, record.atrMask);
    return record;
}

// Entries for which there is no room are counted unread, usable or not.
void ListRegisteredCards(std::span<SupportedCardRecord> room, u32& count) {
    for (const std::string& name : CardsKey().SubKeyNames()) {
        if (count >= room.size()) {
            ++count;
        } else if (const auto card = ReadRegisteredCard(name, kMaxListedAtrSize)) {
            room[count++] = RecordOf(name, *card);
        }
    }
}

}  // namespace

bool IsAtrRegistered(ByteView atr) noexcept {
    bool registered = false;
    IgnoringAllErrors([&] {
        registered = std::ranges::any_of(CardsKey().SubKeyNames(), [&](const std::string& name) {
            const auto card = ReadRegisteredCard(name, kMaxMatchedAtrSize);
            return card && Matches(atr, card->atr, card->mask);
        });
    });
    return registered;
}

bool MatchesBuiltInAtrRule(ByteView atr) noexcept {
    return atr.size() >= sizeof kBuiltInTail &&
           Matches(atr.last(sizeof kBuiltInTail), kBuiltInTail, kBuiltInTailMask);
}

void RequireSupportedAtr(ByteView atr) {
    if (!IsAtrRegistered(atr) && !MatchesBuiltInAtrRule(atr)) {
        throw ckeTokenNotRecognized{};
    }
}

void EnumSupportedCards(SupportedCardRecord* records, u32& count) {
    const std::span room{records, records == nullptr ? 0 : count};
    count = 0;
    // Whatever becomes of the registered cards, the built-in one is served.
    IgnoringAllErrors([&] { ListRegisteredCards(room, count); });
    const u32 last = count++;
    if (last < room.size()) {
        room[last] = kBuiltInCard;
    } else if (records != nullptr) {
        throw ckeBufferTooSmall{};
    }
}

}  // namespace valcora
