// SHA-1 (FIPS 180-1) and the keyed SHA-1 with which a PIN answers a card challenge.
#pragma once

#include "core/bytes.h"

namespace valcora {

inline constexpr std::size_t kSha1Size = 20;

// Wipes itself: the digest of a PIN is as good as the PIN.
using Sha1Hash = SecureArray<kSha1Size>;

Sha1Hash Sha1Digest(ByteView data);

// HMAC-SHA1 (RFC 2104), except that the pad byte right after the key holds the key's length. The card
// computes the same. A key above 64 bytes gives ckePinLenRange.
Sha1Hash HmacSha1Challenge(std::span<const u8, 8> challenge, ByteView key);

}  // namespace valcora
