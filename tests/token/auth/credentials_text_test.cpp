#include "token/auth/credentials_text.h"

#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

using namespace std::string_literals;

std::string Encoded(const CachedCredentials& credentials) {
    const SecureBytes text = EncodeCredentialsText(credentials);
    return {text.begin(), text.end()};
}

std::string Decoded(const std::string& text) {
    Bytes buffer(text.begin(), text.end());
    const ImportedCredentials credentials = DecodeCredentialsText(buffer);
    return ToHex(credentials.pin) + "|" + ToHex(credentials.bioTicket) + "|" + ToHex(credentials.pinTicket);
}

TEST(CredentialsText, IsPaddedClosedAndNeverHoldsTheCardTicket) {
    CachedCredentials credentials;
    credentials.KeepCardTicket(Bytes(16, 0xCC));
    EXPECT_EQ(Encoded(credentials), "FF000000000000000000\0\0"s);
    credentials.KeepPin(ViewOf("1z3"));
    EXPECT_EQ(Encoded(credentials), "FF058003317A33000000\0\0"s);
    credentials.KeepBioTicket(Bytes(16, 0xBB));
    EXPECT_EQ(Encoded(credentials), "FF178003317A339010" + std::string(32, 'B') + "\0\0"s);
    credentials.KeepPinTicket(Bytes(16, 0xEE));
    EXPECT_EQ(Encoded(credentials),
              "FF249010" + std::string(32, 'B') + "A010" + std::string(32, 'E') + "\0\0"s);
}

TEST(CredentialsText, EachElementIsOptionalAndWhatFollowsIsIgnored) {
    EXPECT_EQ(Decoded("FF058003317A33000000\0\0"s), "31 7A 33||");
    EXPECT_EQ(Decoded("FF03A001EF"), "||EF");
    EXPECT_EQ(Decoded("FF098001019001BCA001DE"), "01|BC|DE");
    EXPECT_EQ(Decoded("FF03900142" + std::string(590, '0')), "|42|");
    EXPECT_CK(Decoded("FF1A8018" + std::string(48, '1')), ckeOK);
}

TEST(CredentialsText, MalformedOnesAreRefused) {
    const std::string texts[] = {"",
                                 "FF",
                                 "FF000000000000000000",
                                 "ff03800131",
                                 "FF038001310",
                                 "FF03800131" + std::string(592, '0'),
                                 "FF04800131",          // The block runs past the text.
                                 "FF0380023132",        // The element runs past the block.
                                 "FF0480013100",        // The block is longer than its elements.
                                 "FF0480013190",        // A tag without a length.
                                 "FF0580009001BB",      // An empty PIN.
                                 "FF05800131A0000000",  // An empty ticket.
                                 "FF069001BB800131",    // Out of order.
                                 "FF069001BB9001BB",
                                 "FF03810131",
                                 "FF1B8019" + std::string(50, '1')};
    for (const std::string& text : texts) {
        EXPECT_CK(Decoded(text), ckeArgumentsBad) << text;
    }
}

}  // namespace
}  // namespace valcora::test
