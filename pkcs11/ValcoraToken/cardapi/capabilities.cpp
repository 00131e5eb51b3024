#include "cardapi/capabilities.h"

#include <algorithm>

#include "cardapi/card_layout.h"
#include "cardapi/data_objects.h"

namespace valcora {
namespace {

constexpr u16 kMaxListSize = 100;
constexpr std::size_t kItemHeaderSize = 2;

constexpr u8 kFeaturesTag = 0x91;
constexpr u8 kSecondMaxModulusTag = 0x95;
constexpr u8 kMaxModulusTag = 0x96;
constexpr u8 kMaxUpdateTag = 0x98;
constexpr u8 kMinModulusTag = 0xA0;

constexpr std::size_t kHeadFromEnd = 8;
constexpr std::size_t kTailFromEnd = 4;

constexpr u32 kDefaultMinModulus = 64;
constexpr u32 kDefaultMaxModulus = 128;
constexpr u32 kLargestModulus = 256;
constexpr u32 kDefaultMaxUpdate = 128;

}  // namespace

CardCapabilities CardCapabilities::Read(ICardAPI& card) {
    return CardCapabilities{ReadDataObject(card, MFFID{}, card_tag::kCapabilities, kMaxListSize)};
}

std::optional<u32> CardCapabilities::Head() const {
    return FeatureBytes(kHeadFromEnd);
}

std::optional<u32> CardCapabilities::Tail() const {
    return FeatureBytes(kTailFromEnd);
}

u32 CardCapabilities::MinRsaBits() const {
    const auto value = Find(kMinModulusTag, 1);
    return 8 * (value ? value->front() : kDefaultMinModulus);
}

u32 CardCapabilities::MaxRsaBits() const {
    return MaxModulusBits(kMaxModulusTag);
}

u32 CardCapabilities::SecondMaxRsaBits() const {
    return MaxModulusBits(kSecondMaxModulusTag);
}

u32 CardCapabilities::MaxAttributeUpdateSize() const {
    const auto value = Find(kMaxUpdateTag, 1);
    return value ? NumberAt(*value, 0, value->size()) : kDefaultMaxUpdate;
}

std::optional<ByteView> CardCapabilities::Find(u8 tag, std::size_t minSize) const {
    ByteReader items{m_list};
    while (items.Remaining() >= kItemHeaderSize) {
        const u8 itemTag = items.U8();
        const u8 size = items.U8();
        if (size > items.Remaining()) {
            break;
        }
        const ByteView value = items.Take(size);
        if (itemTag == tag) {
            return size >= minSize ? std::optional{value} : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<u32> CardCapabilities::FeatureBytes(std::size_t fromEnd) const {
    const auto value = Find(kFeaturesTag, fromEnd);
    if (!value) {
        return std::nullopt;
    }
    return ByteReader{value->last(fromEnd)}.U32Le();
}

u32 CardCapabilities::MaxModulusBits(u8 tag) const {
    const auto value = Find(tag, 2);
    return 8 * (value ? std::min<u32>(ByteReader{*value}.U16(), kLargestModulus) : kDefaultMaxModulus);
}

}  // namespace valcora
