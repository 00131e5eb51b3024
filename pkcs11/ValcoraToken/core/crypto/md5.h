// MD5 (RFC 1321), which some cards hold as the hash of a certificate.
#pragma once

#include <array>

#include "core/bytes.h"

namespace valcora {

inline constexpr std::size_t kMd5Size = 16;
using Md5Hash = std::array<u8, kMd5Size>;

// Ready as constructed.
struct Md5Context {
    std::array<u32, 4> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    u64 byteCount = 0;
    std::array<u8, 64> buffer{};
};

void Md5Update(Md5Context& context, ByteView data);

// Leaves `context` all zero, and so not ready for another message.
Md5Hash Md5Final(Md5Context& context);

Md5Hash Md5Digest(ByteView data);

}  // namespace valcora
