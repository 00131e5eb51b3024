// Padding for PINs and wrapped keys, drawn from a source whose every byte the test chooses.
#include <gtest/gtest.h>

#include "core/crypto/rsa.h"
#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"
#include "tests/support/replacements/scripted_random.h"

namespace valcora::test {
namespace {

TEST(FillNonZeroRandom, DrawsEachZeroAgainUntilItIsNot) {
    QueueRandomBytes(Hex("00 05 00 07   00 09   03"));
    Bytes out(4);
    FillNonZeroRandom(out);
    EXPECT_EQ(ToHex(out), "09 05 03 07");
    EXPECT_EQ(TakeRandomRequests(), (std::vector<std::size_t>{4, 1, 1, 1}));
}

TEST(FillRandom, PassesTheBytesOnUnchanged) {
    QueueRandomBytes(Hex("00 FF 00"));
    Bytes out(3);
    FillRandom(out);
    EXPECT_EQ(ToHex(out), "00 FF 00");
    FillRandom({});
    EXPECT_EQ(TakeRandomRequests(), (std::vector<std::size_t>{3}));
}

TEST(FillNonZeroRandom, AFailingGeneratorIsAGeneralError) {
    Bytes out(4);
    EXPECT_CK(FillRandom(out), ckeGeneralError);
    EXPECT_CK(FillNonZeroRandom(out), ckeGeneralError);
    // Also when it fails while a zero is drawn again.
    QueueRandomBytes(Hex("01 00 02 03"));
    EXPECT_CK(FillNonZeroRandom(out), ckeGeneralError);
    EXPECT_EQ(TakeRandomRequests(), (std::vector<std::size_t>{4, 4, 4, 1}));
}

// A pair: run whole, the program runs the second right after the first, in the same process.
TEST(BetweenTests, ATestLeavesBytesQueuedAndARequestMade) {
    QueueRandomBytes(Hex("01 02"));
    Bytes out(1);
    FillRandom(out);
}

TEST(BetweenTests, TheNextFindsNoneOfThem) {
    Bytes out(1);
    EXPECT_CK(FillRandom(out), ckeGeneralError) << "a byte is left queued";
    EXPECT_EQ(TakeRandomRequests(), std::vector<std::size_t>{1});
}

}  // namespace
}  // namespace valcora::test
