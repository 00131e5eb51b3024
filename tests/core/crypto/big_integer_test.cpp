#include <gtest/gtest.h>

#include <set>

#include "core/crypto/montgomery.h"
#include "core/crypto/rsa.h"
#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

BigInteger Signed(int value) {
    return value < 0 ? -BigInteger(-value) : BigInteger(value);
}

TEST(BigInteger, SignsFollowOrdinaryArithmetic) {
    for (const int a : {-7, -2, 0, 2, 7}) {
        for (const int b : {-7, -3, 3, 7}) {
            SCOPED_TRACE(std::to_string(a) + " and " + std::to_string(b));
            EXPECT_TRUE(Signed(a) + Signed(b) == Signed(a + b));
            EXPECT_TRUE(Signed(a) - Signed(b) == Signed(a - b));
            EXPECT_TRUE(Signed(a) * Signed(b) == Signed(a * b));
            EXPECT_TRUE(Signed(a) / Signed(b) == Signed(a / b));
            EXPECT_TRUE(Signed(a) % Signed(b) == Signed(a % b));
            EXPECT_TRUE((Signed(a) <=> Signed(b)) == (a <=> b));
        }
    }
}

TEST(BigInteger, IsWrittenIntoAnyBufferThatHoldsIt) {
    const BigInteger value = BigInteger::FromBytes(Hex("00 00 01 02 03 04 05 06 07 08 09"));
    Bytes out(10, 0xEE);
    value.ToBytes(out);
    EXPECT_EQ(ToHex(out), "00 01 02 03 04 05 06 07 08 09");
    out.resize(9);
    value.ToBytes(out);
    EXPECT_EQ(ToHex(out), "01 02 03 04 05 06 07 08 09");
    out.resize(8);
    EXPECT_CK(value.ToBytes(out), ckeBufferTooSmall);
}

TEST(BigInteger, ReleasingACopyLeavesTheOriginal) {
    const BigInteger original = Signed(-5);
    BigInteger copy = original;
    copy.Release();
    EXPECT_TRUE(copy == 0);
    EXPECT_TRUE(original == Signed(-5));
}

TEST(ModularArithmetic, GivesTheTextbookResults) {
    EXPECT_TRUE(ModInverse(3, 7) == 5);
    EXPECT_TRUE(ModExp(4, 13, 497) == 445);
    EXPECT_TRUE(ModExp(65, 17, 3233) == 2790);
    EXPECT_TRUE(ModExp(65 + 3233, 17, 3233) == 2790);
    EXPECT_TRUE(ModExp(65, 0, 3233) == 1);
    EXPECT_TRUE(ModExp(3, 2, 9) == 0);

    // Fermat's little theorem for the prime 2^521 - 1.
    const BigInteger prime = (BigInteger{1} << 521) - 1;
    EXPECT_TRUE(ModExp(0xC0FFEE, prime - 1, prime) == 1);
    EXPECT_TRUE(ModExp(0xC0FFEE, prime - 2, prime) == ModInverse(0xC0FFEE, prime));
}

TEST(ModularArithmetic, RefusesWhatItIsNotDefinedFor) {
    EXPECT_CK(BigInteger{1} / 0, ckeArgumentsBad);
    EXPECT_CK(ModInverse(0, 7), ckeArgumentsBad);
    EXPECT_CK(ModInverse(6, 9), ckeArgumentsBad);
    for (const int modulus : {-7, 0, 1, 10}) {
        EXPECT_CK(ModExp(2, 3, Signed(modulus)), ckeArgumentsBad);
    }
    EXPECT_CK(ModExp(Signed(-2), 3, 7), ckeArgumentsBad);
    EXPECT_CK(ModExp(2, Signed(-3), 7), ckeArgumentsBad);
}

TEST(Rsa, TakesAnExponentOfOneToEightBytes) {
    const Bytes modulus = Hex("0C A1");
    EXPECT_TRUE(RsaPublicOperation(MakeRsaPublicKey(Hex("11"), modulus), 65) == 2790);
    EXPECT_TRUE(MakeRsaPublicKey(Hex("00 00 00 00 00 01 00 01"), modulus).exponent == 65537);
    EXPECT_CK(MakeRsaPublicKey({}, modulus), ckeArgumentsBad);
    EXPECT_CK(MakeRsaPublicKey(Bytes(9, 1), modulus), ckeArgumentsBad);
}

TEST(FillNonZeroRandom, YieldsEveryByteButZeroAndDoesNotRepeat) {
    Bytes first(20000);
    Bytes second(first.size());
    FillNonZeroRandom(first);
    FillNonZeroRandom(second);
    FillNonZeroRandom({});

    const std::set<u8> seen{first.begin(), first.end()};
    EXPECT_EQ(seen.size(), 255U);
    EXPECT_FALSE(seen.contains(0));
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace valcora::test
