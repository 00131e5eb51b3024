// What the processes on one reader share of one allocation file.
#pragma once

#include <array>

#include "valcora/object_id.h"

namespace valcora {

// The kinds that have an allocation file in each zone, in the order of their shared slots.
inline constexpr std::array kAllocatedKinds{object_kind::kPrivateKey,  object_kind::kPublicKey,
                                            object_kind::kCertificate, object_kind::kData,
                                            object_kind::kOther,       object_kind::kSecretKey};

// Any process of the session can write here, so trust none of it as a length or an index.
struct AdminFileSharedState {
    u32 counter;  // The object-change counter for which the entries are current.
    u8 valid;
    u8 reserved;
    u16 length;                    // Of the allocation file.
    std::array<u32, 256> entries;  // By object id; non-zero when taken.
};
static_assert(sizeof(AdminFileSharedState) == 1032);
static_assert(offsetof(AdminFileSharedState, length) == 6 && offsetof(AdminFileSharedState, entries) == 8);

// The counter's halves wrap separately; other middleware reads them as two counters.
constexpr u32 NextObjectChangeCounter(u32 counter) {
    return ((counter & 0xFFFF0000) + 0x10000) | ((counter + 1) & 0xFFFF);
}

}  // namespace valcora
