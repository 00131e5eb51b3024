#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"
#include "token/auth/cached_credentials.h"
#include "token/auth/officer_key.h"

namespace valcora::test {
namespace {

TEST(CachedCredentials, PinAndPinTicketReplaceEachOtherAndNothingIsCut) {
    CachedCredentials credentials;
    credentials.KeepBioTicket(Bytes(16, 0xB1));
    credentials.KeepPinTicket(Bytes(16, 0x71));
    EXPECT_CK(credentials.KeepPin(Bytes(25, '1')), ckePinLenRange);
    EXPECT_FALSE(credentials.PinTicket().IsEmpty());

    credentials.KeepPin(Bytes(24, '1'));
    EXPECT_TRUE(credentials.PinTicket().IsEmpty());
    const ByteView pinBytes = credentials.Pin().View();
    credentials.KeepPinTicket(Bytes(16, 0x71));
    EXPECT_EQ(ToHex(pinBytes), ToHex(Bytes(24, 0)));
    EXPECT_EQ(credentials.BioTicket().View().size(), 16U);
}

TEST(OfficerKey, AnswersWithSingleTwoKeyOrThreeKeyDes) {
    const OfficerChallenge challenge{'T', 'h', 'e', ' ', 'q', 'u', 'f', 'c'};
    const Bytes keys = Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    const auto answer = [&](std::size_t size) {
        return ToHex(AnswerOfficerChallenge(ByteView{keys}.first(size), challenge));
    };
    EXPECT_EQ(answer(8), "A2 8E 91 72 4C 4B BA 31");
    EXPECT_EQ(answer(16), "C4 48 62 F7 0C F2 FB DC");
    EXPECT_EQ(answer(24), "A8 26 FD 8C E5 3B 85 5F");
    EXPECT_EQ(answer(10), "00 00 00 00 00 00 00 00");
}

}  // namespace
}  // namespace valcora::test
