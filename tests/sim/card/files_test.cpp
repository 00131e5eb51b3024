/*
 * Sends file commands to a simulated card and compares the replies byte for byte, covering access
 * rules, deletion, memory limits, copying, records and the buffer size. Each test starts on a new
 * card with the transport PIN verified and builds its own files. The current file and the verified
 * keys carry over from one command to the next, so the order of the lines in a test matters. Where
 * a test activates files, it does so after creating them, because their rules then apply.
 */
#include "tests/sim/card/card_fixture.h"

namespace valcora::test {
namespace {

using CardFiles = SimulatedCard;

TEST_F(CardFiles, ReportsControlInformation) {
    const std::string officerOrUser = "A0810A 8903001111 8903001112";
    EXPECT_DONE(Create(
        "01", "CC00 0000 0020 80810102" + officerOrUser + "80810104" + officerOrUser + "80810101 908100"));
    EXPECT_DONE(Create("08", "1111 0018 0F 04 C0 02" + Object("82", Repeated("11", 24))));
    // The command names no file and so reaches 1111, which was just created and is therefore
    // current. Both rules show up in its control information below.
    EXPECT_DONE(Send("808A02AB", "80810182 A08105 8903001111 80810190 978100"));
    ActivateMf();
    // Replies name the keys of a rule by short numbers, here 02 for 1111 and 03 for 1112. Of the
    // last two 9000, the first is the empty object 90, meaning always, and the second is the
    // status word.
    EXPECT_REPLY(Send("00A40200", "CC00"),
                 "6F27 80020020 820101 8302CC00 8A0105 A5020000 "
                 "8613 800102 A0020203 800104 A0020203 800101 9000 9000");
    EXPECT_REPLY(Send("00A40200", "1111"),
                 "6F28 80020018 820108 83021111 8A0105 A50B 0000 0018 0F0F 04 C002 0000 "
                 "860B 800182 A00102 800190 9700 9000");

    EXPECT_DONE(CreateDf("QENPKCS", "8000", "80810110 908100 80810140 AF8105 8903001111"));
    // A file costs 16 bytes besides its content: 3FF0 + 10 = 4000, so the reply shows 4000 left of
    // the quota of 8000.
    EXPECT_DONE(Create("01", "0100 0000 3FF0"));
    EXPECT_DONE(Send("00440400", Text("QENPKCS")));
    EXPECT_REPLY(Send("00A40400", Text("QENPKCS")),
                 "6F2C 820138 8407 51454E504B4353 8A0105 8504 8000 4000 8708 00008000 00004000 "
                 "860B 800110 9000 800140 AF0102 9000");
}

TEST_F(CardFiles, EnforcesBothExpressionsOfARuleOnceActivated) {
    CreatePin("1111", "officer");
    CreatePin("1112", "user");
    // The rule for reading and writing has two expressions, one on 1111 and one on 1112, and both
    // must hold. With the officer alone verified, reading is still refused.
    EXPECT_DONE(Create("01", "0100 0000 0002 80810101 A08105 8903001111 AF8105 8903001112 80810102 978100"));
    EXPECT_DONE(Send("8030D600", "8B020100 8D02ABCD"));
    ActivateMf();

    EXPECT_REPLY(Send("8030D600", "8B020100 8D020000"), "6982");
    EXPECT_DONE(Verify("1111", "officer"));
    EXPECT_REPLY(Send("8030B000", "8B020100"), "6982");
    EXPECT_DONE(Verify("1112", "user"));
    EXPECT_REPLY(Send("8030B000", "8B020100"), "ABCD 9000");
    // The search runs over ToHex's text, so the blanks between the bytes are needed.
    EXPECT_NE(Send("00A40200", "0100").find("80 01 01 A1 06 A0 01 02 AF 01 03"), std::string::npos);
    EXPECT_REPLY(Send("80280001", Fetch("00CA0113")), "00000001 00001111 00001112 9000");

    // Withdraws 1111 and leaves 1112 verified, which is again just one half of the rule.
    EXPECT_DONE(Send("80280100", "00001111"));
    EXPECT_REPLY(Send("8030B000", "8B020100"), "6982");
    EXPECT_DONE(Send("00A4020C", "0100"));
    EXPECT_REPLY(Send("808A02AB", "80810101 908100"), "6982");
}

TEST_F(CardFiles, DeletionNeedsTheParentsAndTheFilesOwnRule) {
    CreatePin("1111", "officer");
    // Measured after the PIN and before OUTER, so that the later comparison shows that deleting
    // OUTER gives back the memory of both folders.
    const u32 free = card.FreeMemory();
    EXPECT_DONE(CreateDf("OUTER", "0000", "80810140 AF8105 8903001111"));
    EXPECT_DONE(CreateDf("INNER", "0000", "80810140 978100"));
    EXPECT_DONE(Send("00440400", Text("OUTER")));
    EXPECT_DONE(Send("00440400", Text("INNER")));
    EXPECT_REPLY(Send("00E40400", Text("OUTER")), "6982");
    EXPECT_REPLY(Send("00E40400", Text("OTHER")), "6A82");

    // The reset takes away the verified transport PIN, so creating and deleting under the MF are
    // refused until the officer is verified.
    card.Reset();
    EXPECT_REPLY(Send("00E40200", "1111"), "6982");
    EXPECT_REPLY(Create("01", "0100 0000 0001"), "6982");
    EXPECT_DONE(Verify("1111", "officer"));
    // OUTER is deleted while the current folder lies inside it. INNER goes too, although its own
    // rule for deletion says never: that rule is not asked when the parent goes.
    EXPECT_DONE(Send("00A4040C", Text("INNER")));
    EXPECT_DONE(Send("00E40400", Text("OUTER")));
    EXPECT_EQ(card.FindDf("INNER"), nullptr);
    EXPECT_EQ(card.FreeMemory(), free);
    EXPECT_DONE(Send("00E40200", "1111"));
    // A verification must not outlive its key, or a new key with the same number would start out
    // verified.
    EXPECT_FALSE(card.IsVerified(0x1111));
}

TEST_F(CardFiles, KeepsToQuotasAndToItsMemory) {
    EXPECT_DONE(CreateDf("OUTER", "0040"));
    EXPECT_DONE(CreateDf("INNER", "0000"));
    // INNER has no quota of its own but draws on OUTER's 64 bytes, of which it takes 16. Of the 48
    // left, a file of 33 needs 49 and fails, and one of 32 needs exactly 48.
    EXPECT_REPLY(Create("01", "0100 0000 0021"), "6502");
    EXPECT_DONE(Create("01", "0100 0000 0020"));
    // The quota is now used up as well, but the duplicate number is what gets reported.
    EXPECT_REPLY(Create("01", "0100 0000 0000"), "6A89");

    EXPECT_DONE(Send("00A4000C", "3F00"));
    EXPECT_REPLY(Send("00CA0110"), "FFFF 9000");
    EXPECT_DONE(Create("01", "0100 0000 F000"));
    EXPECT_REPLY(Create("01", "0101 0000 F000"), "6502");

    EXPECT_DONE(Create("10", "EEEE 0000 0004"));
    // Three bytes fit into the object file of four, and two more do not.
    EXPECT_DONE(Send("00DA02C0", "010203"));
    EXPECT_REPLY(Send("00DA02C1", "0405"), "6502");
    EXPECT_DONE(Send("00A4000C", "3F00"));
    EXPECT_DONE(Send("00DA02C0", "01020304"));
    // With the MF selected, the stored object is still found and replaced, while a new one gets
    // 6A88 and not 6502.
    EXPECT_REPLY(Send("00DA02C1", "05"), "6A88");
    EXPECT_REPLY(Send("00CA02C0"), "01020304 9000");
}

TEST_F(CardFiles, CopiesAndSwapsTransparentFiles) {
    EXPECT_DONE(Create("01", "0100 0000 0004"));
    EXPECT_DONE(Create("01", "0200 0000 0002"));
    EXPECT_DONE(Send("8030D000", "8B020100 8D04 01020304"));
    // Offset 3 plus 2 bytes ends at 5, past the file's 4.
    EXPECT_REPLY(Send("8030D000", "8B020100 8C020003 8D02 0506"), "6A84");
    // Copies two bytes from offset 1 of 0100 to the start of 0200, which then holds 0203. The swap
    // exchanges sizes too: 0100 becomes the two-byte file and 0200 holds 01020304.
    EXPECT_DONE(Send("80320200", "0100 0200 0001 0000 0002"));
    EXPECT_DONE(Send("80320300", "0100 0200"));
    EXPECT_REPLY(Send("8030B000", "8B020100"), "0203 9000");
    EXPECT_REPLY(Raw("8030B000 000008 8B020200 8C020001 0002"), "0203 9000");
    // An offset equal to the size is already outside.
    EXPECT_REPLY(Send("8030B000", "8B020200 8C020004"), "6B00");
}

TEST_F(CardFiles, KeepsRecords) {
    // P2 holds the short file number 1E in its upper five bits. A new card already has this file.
    EXPECT_REPLY(Raw("00B201F4 000005"), "0003100000 9000");
    // Both kinds get two records of up to two bytes. When a third is appended, the linear file
    // (03) is full, while the cyclic one (06) drops its oldest and counts from the newest, so it
    // reads 0303 0202.
    for (const std::string kind : {"03", "06"}) {
        EXPECT_DONE(Create(kind, "B0" + kind + "0002 0002"));
        EXPECT_REPLY(Send("00B20104"), "6A83");
        EXPECT_REPLY(Send("00E20000", "010203"), "6700");
        EXPECT_DONE(Send("00E20000", "01"));
        EXPECT_DONE(Send("00D20003", "0202"));
        EXPECT_REPLY(Send("00E20000", "0303"), kind == "03" ? "6A84" : "9000");
        EXPECT_REPLY(Send("00B20105"), kind == "03" ? "01 0202 9000" : "0303 0202 9000");
        EXPECT_DONE(Send("00DC0104", "0404"));
        // Asking for three bytes cuts the second record short without an error.
        EXPECT_REPLY(Raw("00B20105 000003"), "0404 02 9000");
    }
}

// The buffer is 600 bytes, as the host's transmit sizes are.
TEST_F(CardFiles, TakesAndGivesNoMoreThanItsBuffer) {
    const auto write = [&](int size) {
        const std::string data = Repeated("5A", size);
        const std::string path = "8B020100 8D82" + Length16(data) + data;
        return Raw("8030D000 00" + Length16(path) + path);
    };
    // 1024 bytes, more than the buffer, so the limits met below are the buffer's and not the
    // file's.
    EXPECT_DONE(Create("01", "0100 0000 0400"));
    // 7 bytes of header and Lc, 8 of path data and the data itself.
    EXPECT_DONE(write(585));
    EXPECT_REPLY(write(586), "6700");
    EXPECT_REPLY(Raw("8030B000 000004 8B020100 0249"), Repeated("5A", 585) + "9000");
    // 0256 is 598 bytes, which with the status word makes 600. One byte more is refused outright
    // and not cut down.
    EXPECT_EQ(Hex(Raw("8030B000 000004 8B020100 0256")).size(), 600U);
    EXPECT_EQ(card.Log().back().Status(), 0x9000);
    EXPECT_REPLY(Raw("8030B000 000004 8B020100 0257"), "6700");
}

TEST_F(CardFiles, SelectingTheApplicationChangesNothing) {
    const std::string selectApplication = "00A40400 0D A000000164" + Text("VALCORA") + "00";
    CreatePin("1112", "user");
    EXPECT_DONE(Raw(selectApplication));
    EXPECT_REPLY(Send("00A4020C", "7777"), "6A82");
    // A verify command without a PIN asks for the tries of the current key. The answer 63C3 shows
    // that 1112 is still selected after the application was chosen and after a selection that
    // failed.
    EXPECT_REPLY(Raw("00200080"), "63C3");

    Issue(sim::Profile::Old);
    EXPECT_REPLY(Raw(selectApplication), "6A82");
    EXPECT_REPLY(Send("00CA0118"), "9104 0000F2E0 9000");
    EXPECT_REPLY(Send("00CA011C"), "6A88");
}

}  // namespace
}  // namespace valcora::test
