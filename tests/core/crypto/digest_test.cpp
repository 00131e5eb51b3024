#include <gtest/gtest.h>

#include "core/crypto/md5.h"
#include "core/crypto/sha1.h"
#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

using Vector = std::pair<std::string, const char*>;

TEST(Sha1, MatchesThePublishedVectors) {
    const Vector vectors[]{
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [message, digest] : vectors) {
        EXPECT_EQ(ToHex(Sha1Digest(ViewOf(message))), ToHex(Hex(digest)));
    }
}

TEST(Md5, MatchesThePublishedVectorsWholeAndInPieces) {
    const Vector vectors[]{
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, digest] : vectors) {
        const ByteView bytes = ViewOf(message);
        EXPECT_EQ(ToHex(Md5Digest(bytes)), ToHex(Hex(digest)));
        for (std::size_t split = 0; split < bytes.size(); ++split) {
            Md5Context context;
            Md5Update(context, bytes.first(split));
            Md5Update(context, bytes.subspan(split));
            EXPECT_EQ(ToHex(Md5Final(context)), ToHex(Hex(digest))) << split;
            EXPECT_EQ(context.buffer, Md5Context{}.buffer);
        }
    }
}

// The expected values are standard HMAC-SHA1 under "1234" 04, and under the 64-byte key as it stands.
TEST(HmacSha1Challenge, AppendsTheLengthToAKeyThatLeavesRoomForIt) {
    const std::array<u8, 8> challenge{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ToHex(HmacSha1Challenge(challenge, ViewOf("1234"))),
              "04 BB 9D 39 1E 32 D9 FB 34 FA 86 34 14 B2 A6 50 55 39 18 6D");
    EXPECT_EQ(ToHex(HmacSha1Challenge(challenge, Bytes(64, 0xAA))),
              "74 40 B1 6B EC 04 79 FB FA 33 E8 8E 12 0F 75 AE 03 32 5B 7B");
    EXPECT_CK(HmacSha1Challenge(challenge, Bytes(65)), ckePinLenRange);
}

}  // namespace
}  // namespace valcora::test
