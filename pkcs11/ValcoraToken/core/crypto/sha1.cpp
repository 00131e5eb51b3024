#include "core/crypto/sha1.h"

#include <algorithm>
#include <bit>

#include "core/crypto/digest_padding.h"

namespace valcora {
namespace {

// The schedule holds the message, which may be a PIN.
struct Sha1Context {
    std::array<u32, 5> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::array<u32, 80> schedule{};

    ~Sha1Context() {
        SecureWipe(state);
        SecureWipe(schedule);
    }
};

void Sha1Transform(Sha1Context& context, ByteView block) {
    auto& words = context.schedule;
    ByteReader reader{block};
    for (std::size_t t = 0; t < 16; ++t) {
        words[t] = reader.U32();
    }

    std::array<u32, 5> working = context.state;
    const auto step = [&](std::size_t t, u32 constant, auto mix) {
        if (t >= 16) {
            words[t] = std::rotl(words[t - 3] ^ words[t - 8] ^ words[t - 14] ^ words[t - 16], 1);
        }
        const auto [a, b, c, d, e] = working;
        working = {std::rotl(a, 5) + mix(b, c, d) + e + constant + words[t], a, std::rotl(b, 30), c, d};
    };
    const auto twentySteps = [&](std::size_t first, u32 constant, auto mix) {
        for (std::size_t t = first; t < first + 20; ++t) {
            step(t, constant, mix);
        }
    };
    const auto parity = [](u32 b, u32 c, u32 d) { return b ^ c ^ d; };
    twentySteps(0, 0x5A827999, [](u32 b, u32 c, u32 d) { return (b & c) | (~b & d); });
    twentySteps(20, 0x6ED9EBA1, parity);
    twentySteps(40, 0x8F1BBCDC, [](u32 b, u32 c, u32 d) { return (b & c) | (b & d) | (c & d); });
    twentySteps(60, 0xCA62C1D6, parity);

    for (std::size_t i = 0; i < working.size(); ++i) {
        context.state[i] += working[i];
    }
}

// Hashes the whole blocks of `data` and returns the rest.
ByteView TransformBlocks(Sha1Context& context, ByteView data) {
    ByteReader reader{data};
    while (reader.Remaining() >= kDigestBlockSize) {
        Sha1Transform(context, reader.Take(kDigestBlockSize));
    }
    return reader.Rest();
}

Sha1Hash Sha1Final(Sha1Context& context, ByteView tail, u64 byteCount) {
    ByteWriter last;
    last.Append(tail).Append(DigestPadding(byteCount, std::endian::big));
    TransformBlocks(context, last.View());

    ByteWriter state;
    for (const u32 word : context.state) {
        state.U32(word);
    }
    Sha1Hash digest;
    std::ranges::copy(state.View(), digest.begin());
    return digest;
}

Sha1Hash DigestBehindPad(ByteView key, u8 mask, ByteView message) {
    SecureArray<kDigestBlockSize> pad;
    std::ranges::copy(key, pad.begin());
    if (key.size() < pad.size()) {
        pad[key.size()] = static_cast<u8>(key.size());
    }
    for (u8& byte : pad) {
        byte ^= mask;
    }
    return Sha1Digest(ByteWriter{}.Append(pad).Append(message).View());
}

}  // namespace

Sha1Hash Sha1Digest(ByteView data) {
    Sha1Context context;
    const ByteView tail = TransformBlocks(context, data);
    return Sha1Final(context, tail, data.size());
}

Sha1Hash HmacSha1Challenge(std::span<const u8, 8> challenge, ByteView key) {
    constexpr u8 kInnerMask = 0x36;
    constexpr u8 kOuterMask = 0x5C;
    if (key.size() > kDigestBlockSize) {
        throw ckePinLenRange{};
    }
    return DigestBehindPad(key, kOuterMask, DigestBehindPad(key, kInnerMask, challenge));
}

}  // namespace valcora
