// Reading the card's data objects as values.
#pragma once

#include <optional>

#include "core/bytes.h"
#include "valcora/card_api.h"

namespace valcora {

inline constexpr u16 kMaxDataObjectSize = 256;

// An object longer than `maxSize` is ckeBufferTooSmall.
Bytes ReadDataObject(ICardAPI& card, const IFID& place, u16 tag, u16 maxSize = kMaxDataObjectSize);

// Nothing when the read fails, for whatever reason.
std::optional<Bytes> TryReadDataObject(ICardAPI& card, const IFID& place, u16 tag,
                                       u16 maxSize = kMaxDataObjectSize);

// Policy objects lie in the master file until initialisation moves them into the application folder. A card
// may hold both, so each reader has its own order.
enum class PolicyOrder { ApplicationFirst, MasterFileFirst };

// The folder that answered stays selected. When neither does, the second one's error goes to the caller.
Bytes ReadPolicyObject(ICardAPI& card, u16 tag, PolicyOrder order);
std::optional<Bytes> TryReadPolicyObject(ICardAPI& card, u16 tag, PolicyOrder order);

// What a short object lacks reads as zero.
inline u8 ByteAt(ByteView object, std::size_t index) {
    return index < object.size() ? object[index] : u8{0};
}

// The big-endian number in `size` bytes from `index`, read as ByteAt does.
u32 NumberAt(ByteView object, std::size_t index, std::size_t size);

// Whether the card is in its restricted mode; false when it does not say.
bool ReadRawRsaDisabledFlag(ICardAPI& card);

}  // namespace valcora
