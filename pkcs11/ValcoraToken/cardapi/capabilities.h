// The card's capability list: items of a tag byte, a length byte and a value.
#pragma once

#include <optional>

#include "core/bytes.h"
#include "valcora/card_api.h"

namespace valcora {

// The feature item is four "head" bytes, which early cards lack, and four "tail" bytes. Each group is handled
// as one number whose least significant byte is the card's first.
namespace capability_head {
inline constexpr u32 kSha384 = 0x00000004;
inline constexpr u32 kSha512 = 0x00000008;
inline constexpr u32 kX931 = 0x00000400;
inline constexpr u32 kSha256 = 0x00002000;
inline constexpr u32 kFingerprints = 0x00040000;
inline constexpr u32 kProtectedPath = 0x00220000;  // Takes both bits.
inline constexpr u32 kAes = 0x00400000;
}  // namespace capability_head

// Whether PINs are proved by challenge, and PINs and keys travel wrapped.
constexpr bool UsesProtectedPath(bool secureMode, u32 head) {
    return secureMode || (head & capability_head::kProtectedPath) == capability_head::kProtectedPath;
}

// The list ends at the first item that was not wholly received. Only the first item of a tag counts, and
// one too short for its value counts as absent.
class CardCapabilities {
public:
    explicit CardCapabilities(Bytes list) : m_list(std::move(list)) {}

    // Selects the master file. A failed read goes to the caller.
    static CardCapabilities Read(ICardAPI& card);

    [[nodiscard]] std::optional<u32> Head() const;
    [[nodiscard]] std::optional<u32> Tail() const;

    // Whether the head has all of these bits.
    [[nodiscard]] bool Offers(u32 headBits) const { return (Head().value_or(0) & headBits) == headBits; }

    [[nodiscard]] u32 MinRsaBits() const;
    [[nodiscard]] u32 MaxRsaBits() const;
    [[nodiscard]] u32 SecondMaxRsaBits() const;

    // The longest write that the card carries out as one.
    [[nodiscard]] u32 MaxAttributeUpdateSize() const;

private:
    [[nodiscard]] std::optional<ByteView> Find(u8 tag, std::size_t minSize) const;
    [[nodiscard]] std::optional<u32> FeatureBytes(std::size_t fromEnd) const;
    [[nodiscard]] u32 MaxModulusBits(u8 tag) const;

    Bytes m_list;
};

}  // namespace valcora
