#include "core/crypto/md5.h"

#include <algorithm>
#include <bit>

#include "core/crypto/digest_padding.h"

namespace valcora {
namespace {

// 2^32 times the absolute sine of 1, 2, ..., 64.
constexpr std::array<u32, 64> kSines{
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

constexpr std::size_t kStepsPerRound = 16;

// Step i of a round takes the message word firstWord + i * wordStride.
struct Round {
    std::size_t number;
    std::size_t firstWord;
    std::size_t wordStride;
    std::array<int, 4> rotations;
};

void Md5Transform(std::array<u32, 4>& state, ByteView block) {
    std::array<u32, 16> words{};
    ByteReader reader{block};
    for (u32& word : words) {
        word = reader.U32Le();
    }

    std::array<u32, 4> working = state;
    const auto run = [&](const Round& round, auto mix) {
        for (std::size_t i = 0; i < kStepsPerRound; ++i) {
            const auto [a, b, c, d] = working;
            const u32 word = words[(round.firstWord + i * round.wordStride) % words.size()];
            const u32 sum = a + mix(b, c, d) + word + kSines[round.number * kStepsPerRound + i];
            working = {d, b + std::rotl(sum, round.rotations[i % round.rotations.size()]), b, c};
        }
    };
    run({0, 0, 1, {7, 12, 17, 22}}, [](u32 b, u32 c, u32 d) { return (b & c) | (~b & d); });
    run({1, 1, 5, {5, 9, 14, 20}}, [](u32 b, u32 c, u32 d) { return (b & d) | (c & ~d); });
    run({2, 5, 3, {4, 11, 16, 23}}, [](u32 b, u32 c, u32 d) { return b ^ c ^ d; });
    run({3, 0, 7, {6, 10, 15, 21}}, [](u32 b, u32 c, u32 d) { return c ^ (b | ~d); });

    for (std::size_t i = 0; i < working.size(); ++i) {
        state[i] += working[i];
    }
}

}  // namespace

void Md5Update(Md5Context& context, ByteView data) {
    ByteReader reader{data};
    while (!reader.AtEnd()) {
        const MutableByteView room =
            MutableByteView{context.buffer}.subspan(context.byteCount % kDigestBlockSize);
        const ByteView piece = reader.Take(std::min(room.size(), reader.Remaining()));
        std::ranges::copy(piece, room.begin());
        context.byteCount += piece.size();
        if (piece.size() == room.size()) {
            Md5Transform(context.state, context.buffer);
        }
    }
}

Md5Hash Md5Final(Md5Context& context) {
    Md5Update(context, DigestPadding(context.byteCount, std::endian::little));

    Md5Hash digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = LowByte(context.state[i / 4] >> (8 * (i % 4)));
    }
    SecureWipe(context);
    return digest;
}

Md5Hash Md5Digest(ByteView data) {
    Md5Context context;
    Md5Update(context, data);
    return Md5Final(context);
}

}  // namespace valcora
