#include <gtest/gtest.h>

#include <thread>

#include "core/crypto/des_engine.h"
#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// From FIPS 81 and NIST SP 800-17. The last repeats the first with every parity bit inverted.
constexpr Vector kVectors[]{
    {"0123456789ABCDEF", "4E6F772069732074", "3F A4 0E 8A 98 4D 48 15"},
    {"0101010101010101", "8000000000000000", "95 F8 A5 E5 DD 31 D9 00"},
    {"8001010101010101", "0000000000000000", "95 A8 D7 28 13 DA A9 4D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "69 0F 5B 0D 9A 26 93 9B"},
    {"0022446688AACCEE", "4E6F772069732074", "3F A4 0E 8A 98 4D 48 15"},
};

std::string EncryptedByEngine(const Vector& vector) {
    Bytes out(kDesBlockSize);
    DesEncryptBlock(DesKeyView{Hex(vector.key)}, DesBlockView{Hex(vector.plain)}, MutableDesBlockView{out});
    return ToHex(out);
}

TEST(Des, MatchesThePublishedVectors) {
    for (const Vector& vector : kVectors) {
        EXPECT_EQ(EncryptedByEngine(vector), vector.cipher);

        DesCipher cipher;
        cipher.SetKey(Hex(vector.key));
        Bytes block = Hex(vector.plain);
        cipher.EncryptBlock(MutableDesBlockView{block});
        EXPECT_EQ(ToHex(block), vector.cipher);
        cipher.DecryptBlock(MutableDesBlockView{block});
        EXPECT_EQ(block, Hex(vector.plain));
    }
}

TEST(Des, ThreadsDoNotDisturbEachOthersKeys) {
    std::vector<std::jthread> threads;
    for (const Vector& vector : kVectors) {
        threads.emplace_back([&vector] {
            for (int round = 0; round < 100; ++round) {
                ASSERT_EQ(EncryptedByEngine(vector), vector.cipher);
            }
        });
    }
}

// The example of NIST SP 800-67.
TEST(TripleDes, MatchesThePublishedVectorInPlace) {
    const Bytes keys = Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    const auto encrypt = [key = ByteView{keys}](ByteView in, MutableByteView out) {
        TripleDes3KeyEncryptEcb(key.first<8>(), key.subspan<8, 8>(), key.last<8>(), in, out);
    };
    Bytes data = Hex("5468652071756663 6B2062726F776E20 666F78206A756D70");
    encrypt(data, data);
    EXPECT_EQ(data, Hex("A826FD8CE53B855F CCE21C8112256FE6 68D5C05DD9B6B900"));

    EXPECT_CK(encrypt(Bytes(23), MutableByteView{data}.first(23)), ckeDataLenRange);
    EXPECT_CK(encrypt(Bytes(32), data), ckeDataLenRange);
}

// The widely reprinted worked example: the block after the initial permutation, the block before the final
// one, and the round keys of 13 34 57 79 9B BC DF F1.
TEST(DesCipher, OtherModesLeaveOutThePermutations) {
    const Bytes schedule =
        Hex("06300B2F3F070132 1E1A3B19363C2725 151F320A102C3E19 1C2A37163633141D 1F0E30073A350E28 "
            "183A143E14072C2F"
            "3B0812373D21223C 3D38283A30132F3B 380D2F2B3B1E1E01 2C1F0D072E24190F 08153F13372D0E06 "
            "1D17073525061F29"
            "253C17113E2B2901 17340E373C2E1C3A 2F39060D0F133C0A 3233360B03211F35");
    const std::pair<DesCipher::Mode, Bytes> cases[]{
        {DesCipher::Mode::NoPermutations, Hex("133457799BBCDFF1")}, {DesCipher::Mode::RawSchedule, schedule}};
    DesCipher cipher;
    for (const auto& [mode, key] : cases) {
        cipher.Init(mode);
        cipher.Init(DesCipher::Mode::Standard);
        cipher.SetKey(key);
        Bytes block = Hex("CC00CCFF F0AAF0AA");
        cipher.EncryptBlock(MutableDesBlockView{block});
        EXPECT_EQ(ToHex(block), "0A 4C D9 95 43 42 32 34");
        EXPECT_CK(cipher.SetKey(Bytes(16)), ckeArgumentsBad);
        cipher.Done();
    }
}

}  // namespace
}  // namespace valcora::test
