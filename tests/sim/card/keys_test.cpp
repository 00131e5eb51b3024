// The cryptographic vectors come from FIPS 197, FIPS 180, the openssl tool and Python's integers.
#include <set>

#include "tests/sim/card/card_fixture.h"

namespace valcora::test {
namespace {

// Both primes in one string, 32 bytes each. kModulus is their product, so importing these or the
// exponent with the modulus gives the same key.
const std::string kPrimes =
    "F942F1DFA9C5C30D1C85A58C59E7D5A6E4E5C6CF99EE4443AA6C1653277B3B6D"
    "C746B9AF81AD1C0F43501A594895AC0A66D95BE1C1E8E4A09F39379CA5522961";
const std::string kModulus =
    "C207E71F43F269B8D684084A4C410D5D51D9FE27CB32B3DD13A4F335FE9D5A50"
    "0A96557BF7CF088BB9071FFA647747093EC757D41D27F99218BE7B06FC1FF94D";
const std::string kPrivateExponent =
    "02B3397425EDE9AAB8D17D8C0B239C9BFFD798C1D5020F9EB3F747AB28AFE7E1"
    "CF05FE175D80AAD2F1DACE0B7BE78DE77B6A51D2F9FDB5E9B54814688E300801";
// The signature padding has no random part, so a single value serves for each form of the key.
const std::string kSignatureOfAbc =
    "34E112B5788678A4D6FE9A8C3140E87607CC38D4B6D9BEE5A80D4AEF555A6D82"
    "D59B03D04270D7CB863F63F6ED613EF6FF582D0D1443A52992F5309BE0B9F396";
// The PIN enciphered for the key that CreateKnownRsaKey makes, so a test must create that key
// first.
const std::string kWrappedPin98765 =
    "261A43827C2D78028108F92E4B0C7895A5F5794FBFA02C4446AA8243FA973848"
    "D39AC2E4C091F305A8E9707C5FB939FCC2FFC6C4C233374566123D64DC92F3A4";
// The public half of the known key. What the card enciphers for the host can therefore be opened
// on the card itself, through a key made by CreateKnownRsaKey.
const std::string kHostKey = Object("91", kModulus) + "9004 00010001";
const std::string kCountingBytes = "0001020304050607";

class CardKeys : public SimulatedCard {
protected:
    // The size is in hexadecimal: 0200 is 512 bits. Empty objects in the record make a key that
    // has yet to be generated or imported.
    void CreateRsaKey(const std::string& id, const std::string& bits, const std::string& record) {
        EXPECT_DONE(Create("08", id + bits + "0A C0 80 04" + Object("C1", record)));
    }

    void CreateKnownRsaKey(const std::string& id) {
        CreateRsaKey(id, "0200", "9003010001" + Object("93", kPrimes));
    }

    void CreateSecretKey(const std::string& id, const std::string& type, const std::string& value) {
        EXPECT_DONE(Create("08", id + Length16(value) + "03" + type + "C0 02" + Object("82", value)));
    }

    // Puts a fixed challenge in place of a random one, so that the proofs can be constants. An
    // attempt uses the challenge up, so this is needed before each one.
    void SetChallenge() { card.State().session.challenge = Hex(kCountingBytes); }
};

TEST_F(CardKeys, CountsTriesAndLimitsUnblocking) {
    // Carries a verify command without a PIN, which asks for the tries left and uses none.
    const std::string probe = "80360000 00000F 8B023F00 8B021112 8F8104 00200080";
    CreatePin("1112", "1234");
    // Permits a single unblocking: the first round below gets 9000 and the second 6983.
    EXPECT_DONE(Send("80340100", "8C020001"));
    EXPECT_REPLY(Verify("1112", "0000"), "63C2");
    // A correct PIN restores the counter, from 2 back to 3.
    EXPECT_DONE(Verify("1112", "1234"));
    EXPECT_REPLY(Raw(probe), "63C3");
    EXPECT_TRUE(card.IsVerified(0x1112));

    // Each round starts with three tries, the first thanks to the correct PIN and the second
    // thanks to the unblocking. Once they are gone, even the right PIN gets 63C0, and the PIN
    // cannot be changed either.
    for (const char* unblocking : {"9000", "6983"}) {
        for (const char* answer : {"63C2", "63C1", "63C0"}) {
            EXPECT_REPLY(Verify("1112", "12345"), answer);
        }
        EXPECT_REPLY(Verify("1112", "1234"), "63C0");
        EXPECT_FALSE(card.IsVerified(0x1112));
        EXPECT_REPLY(Send("00240180", "8104 35353535"), "6983");
        EXPECT_REPLY(Raw("002C0380"), unblocking);
    }
    // The transport PIN has no counter, so the answer is 6300 without a number. The failure also
    // takes away the verification that the fixture had made.
    EXPECT_REPLY(Send("00200081", Text("VALCORA2")), "6300");
    EXPECT_TRUE(card.VerifiedKeys().empty());
}

TEST_F(CardKeys, AChallengeServesOneAttempt) {
    const std::string pinProof = "00001112 91431DB4BA1B10714F4952B9026AF17E4B4B1C85";
    CreatePin("1112", "1234");
    SetChallenge();
    EXPECT_DONE(Send("00820200", pinProof));
    // The same proof fails for want of a challenge, and no try is counted: the wrong proof after
    // the new challenge is the first to cost one.
    EXPECT_REPLY(Send("00820200", pinProof), "6985");
    // Eight bytes of challenge and the status word. The old proof does not fit this challenge.
    EXPECT_EQ(Hex(Raw("00840000 000008")).size(), 10U);
    EXPECT_REPLY(Send("00820200", pinProof), "63C2");

    CreateSecretKey("1111", "04", "0102030405060708 090A0B0C0D0E0F10 1112131415161718");
    ActivateMf();
    EXPECT_DONE(Send("00A4020C", "1111"));
    // The card refuses to work on the very bytes that it is then given as its challenge, so the
    // proof has to come ready-made.
    EXPECT_REPLY(Send("00880080", kCountingBytes), "6982");
    SetChallenge();
    EXPECT_DONE(Send("00820080", "1FC999ADA0449672"));
}

TEST_F(CardKeys, SecureModeTakesPinsOnlyWrapped) {
    Issue(sim::Profile::Secure);
    CreateKnownRsaKey("1113");
    // In this mode the key for wrapped PINs does not serve as an ordinary deciphering key.
    EXPECT_REPLY(Send("80140100", kSignatureOfAbc), "6985");
    CreatePin("1112", "1234");
    EXPECT_REPLY(Verify("1112", "1234"), "6985");
    EXPECT_REPLY(Send("00240180", "8104 35353535"), "6985");
    // The right length for the key, but what comes out is not a wrapped PIN.
    EXPECT_REPLY(Send("80240580", kSignatureOfAbc), "6A80");
    EXPECT_DONE(Send("80240580", kWrappedPin98765));
    EXPECT_EQ(ToHex(card.Find("", 0x1112)->key.secret), Text("98765"));
    // The refusals above cost no tries.
    EXPECT_EQ(card.TriesLeft(0x1112), 3);
}

TEST_F(CardKeys, SignsWithAKeyInEachFormOfImport) {
    CreateKnownRsaKey("8201");
    CreateRsaKey("8202", "0200", Object("92", kPrivateExponent) + Object("91", kModulus));
    CreateSecretKey("1114", "04", Repeated("0123456789ABCD", 3) + "EF0123");
    // Enciphers with 1114, which is current because it was just created. Once 8203 exists this
    // would address the wrong key.
    const std::string wrapped = Fetch("80160000", kModulus + kPrivateExponent);
    CreateRsaKey("8203", "0200", "9200 9100");
    // 8203 is still empty, so its modulus cannot be read. The next command fills it and names 1114
    // as the key that unwraps the value.
    EXPECT_REPLY(Send("80140291"), "6985");
    EXPECT_DONE(Send("80240081", "00001114" + wrapped));

    for (const std::string id : {"8201", "8202", "8203"}) {
        EXPECT_REPLY(Raw("80360100 13 8B02" + id + "900200FF 8F8108 80140101 03616263 FF"),
                     kSignatureOfAbc + "9000");
        EXPECT_REPLY(Send("80140290"), "010001 9000");
    }
    // Checks with the current key, which is the last one of the loop, 8203.
    const auto verify = [&](const std::string& data) {
        const std::string body = Object("9A", data) + Object("9E", kSignatureOfAbc);
        return Raw("80140001 00" + Length16(body) + body);
    };
    EXPECT_DONE(verify("616263"));
    EXPECT_REPLY(verify("616264"), "6300");
}

// The private key's folder is created inside PUBLIC, so the pair has to be found across folders.
// Deleting PUBLIC at the end of a round removes both, and the next round can use the same names
// again.
TEST_F(CardKeys, GeneratesDistinctPairsWhoseHalvesLieInDifferentFolders) {
    std::set<std::string> moduli;
    constexpr int kMoreThanAreReadyMade = 17;
    for (int i = 0; i < kMoreThanAreReadyMade; ++i) {
        EXPECT_DONE(CreateDf("PUBLIC", "0000"));
        CreateRsaKey("8101", "0200", "900103 9100");
        EXPECT_DONE(CreateDf("PRIVATE", "0000"));
        CreateRsaKey("8201", "0200", "900103 9300");
        EXPECT_DONE(Send("80460100", "8201 8101"));
        const std::string signature = Fetch("80140101", "616263");

        EXPECT_DONE(Send("00A4040C", Text("PUBLIC")));
        EXPECT_DONE(Send("00A4020C", "8101"));
        // Recovering 616263 with the public key shows that the two halves belong together.
        EXPECT_REPLY(Send("80140001", signature), "616263 9000");
        moduli.insert(Fetch("80140291"));
        EXPECT_DONE(Send("00E40400", Text("PUBLIC")));
    }
    // A set drops repeated values, so the sizes agree only if no modulus came twice.
    EXPECT_EQ(moduli.size(), std::size_t{kMoreThanAreReadyMade});
}

TEST_F(CardKeys, EnciphersAndDigests) {
    const std::string cipherText = "69C4E0D86A7B0430D8CDB78070B4C55A";
    const std::string plainText = "00112233445566778899AABBCCDDEEFF";
    const std::string zeros = Repeated("00", 16);
    CreateSecretKey("8301", "C2", "00CF3BA3E3CC6CC2887CA4115725F521");
    EXPECT_REPLY(Send("80160000", plainText), cipherText + "9000");
    // In the chained modes the first block is the start value. Enciphering zeros after plainText
    // is enciphering plainText, and deciphering cipherText after plainText gives plainText XOR
    // plainText, which is zeros.
    EXPECT_REPLY(Send("80160001", plainText + zeros), cipherText + "9000");
    EXPECT_REPLY(Send("80160101", plainText + cipherText), zeros + "9000");
    EXPECT_REPLY(Send("80160200", zeros + plainText), cipherText + "9000");
    EXPECT_REPLY(Send("80160000", plainText + "00"), "6700");
    // 272 bytes are a whole number of blocks, yet more than the card takes at once.
    EXPECT_REPLY(Send("80160000", Repeated(zeros, 17)), "6700");

    CreateSecretKey("8302", "04", Text("bcdefghi"));
    // The class byte 90 announces that more will follow. The digest goes on across the selection
    // of the MF and is completed with the value of key 8302: "a" and then "bcdefghi".
    EXPECT_DONE(Send("90120180", "61"));
    EXPECT_DONE(Send("00A4000C", "3F00"));
    const std::string ofKey = Fetch("80120189", "36028302");
    EXPECT_EQ(ofKey, Fetch("80120180", Text("abcdefghi")));
    EXPECT_REPLY(Send("80120180", "616263"), "A9993E364706816ABA3E25717850C26C9CD0D89D 9000");

    Issue(sim::Profile::Old);
    EXPECT_REPLY(Send("80120480", "616263"), "6A81");
}

// Each case takes its command's bit out of F2E0, for example 8000 to leave 72E0, and expects 6A81.
// With the full value back the same command works, so the missing bit was the cause. The order of
// the cases counts: 8201 is empty until the 80460100 case generates it, and the last case signs
// with it.
TEST_F(CardKeys, OffersOnlyTheAlgorithmsThatItAnnounces) {
    CreateRsaKey("8201", "0200", "900103 9300");
    CreateSecretKey("8302", "04", Text("bcdefghi"));
    const std::string blocks = Repeated("00", 16);
    const struct {
        const char* key;
        const char* withoutIt;  // The last two bytes of the algorithm item, without the command's bit.
        const char* header;
        std::string body;
    } cases[] = {
        {"8302", "72E0", "80120180", "616263"}, {"8302", "F0E0", "80120280", "616263"},
        {"8302", "D2E0", "80160000", blocks},   {"8302", "B2E0", "80160001", blocks},
        {"8302", "B2E0", "80160200", blocks},   {"8201", "F260", "80460100", "8201 0000"},
        {"8201", "F280", "80140101", "616263"},
    };
    // A reference into the card's storage, so assigning to it changes the card. It would not
    // outlast replacing the card's content.
    Bytes& capabilities = card.State().storage.systemObjects.at(0x0118);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.header);
        EXPECT_DONE(Send("00A4020C", test.key));
        capabilities = Hex(std::string("9108 0C244000 0000") + test.withoutIt);
        EXPECT_REPLY(Send(test.header, test.body), "6A81");
        capabilities = Hex("9108 0C244000 0000F2E0");
        Send(test.header, test.body);
        EXPECT_EQ(card.Log().back().Status(), 0x9000);
    }
}

TEST_F(CardKeys, ATicketOutlivesAResetButNotANewPinOrThePower) {
    CreateKnownRsaKey("8201");
    CreatePin("1112", "1234");
    // The first command is chained, with the PIN padded with FF to 16 bytes, and the second adds
    // the host's key. The card's answer is then opened with 8201, the private half of that key.
    const auto fetchTicket = [&] {
        EXPECT_DONE(Send("10200680", "00001112 31323334" + Repeated("FF", 12)));
        EXPECT_DONE(Send("00200680", kHostKey));
        EXPECT_DONE(Send("00A4020C", "8201"));
        return Fetch("80140001", Fetch("00CA011E"));
    };
    const std::string ticket = fetchTicket();
    EXPECT_EQ(ticket, ToHex(card.State().tickets.byKey.at(0x1112)));
    // Asking again gives the same ticket and does not draw a new one.
    EXPECT_EQ(fetchTicket(), ticket);

    const auto prove = [&](const std::string& proof) {
        SetChallenge();
        return Send("00820600", "00001112" + proof);
    };
    // A known ticket makes the proof a constant. The reset then ends the verification, so the one
    // found later must come from the ticket.
    card.State().tickets.byKey[0x1112] = Hex("00CF3BA3E3CC6CC2887CA4115725F521");
    card.Reset();
    // A wrong proof costs no PIN try, unlike a wrong PIN.
    EXPECT_REPLY(prove(kCountingBytes), "6300");
    EXPECT_EQ(card.TriesLeft(0x1112), 3);
    EXPECT_DONE(prove("DF0B6C9C31CD0CE4"));
    EXPECT_TRUE(card.IsVerified(0x1112));

    // Both endings start from this copy, in which the ticket still exists. Afterwards the right
    // proof gets 6985 and not 6300, as there is no ticket left to compare with.
    const sim::Card snapshot = card;
    EXPECT_DONE(Send("00240180", "8104 35353535"));
    EXPECT_REPLY(prove("DF0B6C9C31CD0CE4"), "6985");
    card = snapshot;
    card.PowerOff();
    EXPECT_REPLY(prove("DF0B6C9C31CD0CE4"), "6985");
}

TEST_F(CardKeys, EnrolsMatchesAndDeletesAFinger) {
    const std::string description = "1122 0000 03 EA 00 02 EA05 84014D 8100";
    const std::string record = "EA0B 84014D 8103A1A2A3 8201B1";
    EXPECT_REPLY(Create("08", description), "6A81");
    Issue(sim::Profile::Biometric);
    EXPECT_DONE(Create("08", description));
    // The value ahead of the record must match it: 9948 is refused where 9947 is taken.
    EXPECT_REPLY(Send("00249180", "8F029948" + record), "6A80");
    EXPECT_DONE(Send("00249180", "8F029947" + record));
    // ToHex writes three characters for a byte, so this skips the first two bytes and shows the
    // next five.
    EXPECT_EQ(Send("00A40200", "1122").substr(6, 14), "8B 03 00 02 00");
    EXPECT_REPLY(Send("80149082"), "8201B1 9000");

    const std::string sample = "00001122 8103A1A2A3" + kHostKey;
    // The same sample fails under 86 and passes under 96. The success restores the tries, so the
    // failure after the deletion gives 63C2 again and not 63C1.
    EXPECT_REPLY(Send("00208680", sample), "63C2");
    EXPECT_DONE(Send("00209680", sample));
    EXPECT_DONE(Send("00249180", "8F027B24 EA05 84014D 8100"));
    EXPECT_REPLY(Send("00209680", sample), "63C2");
}

TEST_F(CardKeys, ChainsMacsAndRollsKeysUnderSecureMessaging) {
    const Bytes keys = Hex("10121416181A1C1E20222426282A2C2E30323436383A3C3E40424446484A4C4E");
    const std::string verifyTransportPin =
        "0C200081 00001D 871101 63018EFBBFE525A269E42C7EB8C11CCB 8E08 A877EE0EFF81427E";
    // Ends the verification of the transport PIN, so finding it verified below proves that the
    // protected command was carried out.
    card.Reset();
    // The starting value is four short of 2^32. The MACs below hold for this start and this order
    // of commands only.
    card.SetSecureMessaging(keys, 0xFFFFFFFC, true);
    EXPECT_REPLY(Raw("0C440000 00000A 8E08 363C2965870BE9B6 0000"), "99029000 8E08 3748578E22FF9B9E 9000");
    EXPECT_REPLY(Raw("0CCA0114 00000E 97020000 8E08 E3361A7BA0577E6D 001A"),
                 "871101 9375F64F631017812252F7D22647E601 99029000 8E08 7EB5E596DBD649A3 9000");
    EXPECT_REPLY(Raw(verifyTransportPin), "99029000 8E08 312125F33868A798 9000");
    EXPECT_TRUE(card.IsVerified(0x0001));
    // The same bytes a second time no longer fit, because the state behind the MAC has moved on.
    EXPECT_REPLY(Raw(verifyTransportPin), "6988");

    // These objects are 136 bytes long, a length at which old and new cards differ.
    const std::string objects = "87818101" + Repeated("3B141D58C605C794", 15) + "C299B281F449358D 97020000";
    for (const sim::Profile profile : {sim::Profile::Standard, sim::Profile::Old}) {
        Issue(profile);
        for (const std::string mac : {"766DA69AFC54E9FB", "2D22141B2F38A656"}) {
            // Set up anew for each attempt, as the one before has changed the state that the MAC
            // depends on.
            card.SetSecureMessaging(keys, 0, false);
            Send("8C120180", objects + "8E08" + mac);
            // True if an old card meets the MAC starting with 2D or a standard card the other one.
            // Of the four combinations two are accepted and two get 6988.
            const bool fits = (profile == sim::Profile::Old) == mac.starts_with("2D");
            EXPECT_EQ(card.Log().back().Status(), fits ? 0x9000 : 0x6988);
        }
    }
}

}  // namespace
}  // namespace valcora::test
