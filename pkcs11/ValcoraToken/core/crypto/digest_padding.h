// The message padding that SHA-1 and MD5 share.
#pragma once

#include <bit>

#include "core/bytes.h"

namespace valcora {

inline constexpr std::size_t kDigestBlockSize = 64;

// What follows a message of `byteCount` bytes to the end of its last block: a one bit, zeros, and the
// message's length in bits.
inline SecureBytes DigestPadding(u64 byteCount, std::endian lengthOrder) {
    const u64 bits = byteCount * 8;
    const auto high = static_cast<u32>(bits >> 32);
    const auto low = static_cast<u32>(bits);
    const std::size_t used = (byteCount + 1 + sizeof bits) % kDigestBlockSize;

    ByteWriter padding;
    padding.U8(0x80).Fill((kDigestBlockSize - used) % kDigestBlockSize, 0);
    if (lengthOrder == std::endian::big) {
        return padding.U32(high).U32(low).Take();
    }
    return padding.U32Le(low).U32Le(high).Take();
}

}  // namespace valcora
