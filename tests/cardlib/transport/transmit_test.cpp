/*
 * Sends commands through a talker to the scripted card and checks what the card receives, what the
 * caller gets back and what the trace shows. The Transmit tests run tables of dialogues, first
 * over T=1 and then over T=0, where the talker itself fetches a waiting reply. The Trace tests
 * give the talker a log buffer before they send, then empty it with TakeTrace, so that each
 * expected text covers only the exchanges since the last one. Secrets must appear there as
 * asterisks, while the card still gets the real bytes.
 */
#include "cardlib/factory.h"
#include "talker_fixture.h"

namespace valcora::test {
namespace {

using Transmit = TalkerFixture;

// One case: the command given to the talker, the card's replies in turn, the commands that the
// card must have received, and the reply that the caller must see.
struct Dialogue {
    const char* command;
    Texts replies;
    Texts sent;
    const char* result;
};

TEST_F(Transmit, WrongLeIsCorrectedOnceAndOnlyWhereThereIsAnLe) {
    // 6C xx names the right length, and the talker repeats the command with it: Le 00 answered 6C
    // 10 becomes 10. 6C 00 means 256 bytes, which a short Le writes as 00 but an extended one as
    // 01 00, since 00 00 would ask for 65536. A second 6C goes to the caller, or a card that keeps
    // answering so would hold the talker in a loop. Without an Le the last byte is something else,
    // and changing it could send a wrong PIN.
    const Dialogue cases[] = {
        {"00 B0 00 00 00", {"6C 10", "01 90 00"}, {"00 B0 00 00 00", "00 B0 00 00 10"}, "01 90 00"},
        {"00 B0 00 00 05", {"6C 00", "90 00"}, {"00 B0 00 00 05", "00 B0 00 00 00"}, "90 00"},
        {"00 88 00 00 01 AA 00",
         {"6C 08", "90 00"},
         {"00 88 00 00 01 AA 00", "00 88 00 00 01 AA 08"},
         "90 00"},
        {"00 B0 00 00 00 02 00",
         {"6C 10", "90 00"},
         {"00 B0 00 00 00 02 00", "00 B0 00 00 00 00 10"},
         "90 00"},
        {"00 88 00 00 00 00 01 AA 00 05",
         {"6C 00", "90 00"},
         {"00 88 00 00 00 00 01 AA 00 05", "00 88 00 00 00 00 01 AA 01 00"},
         "90 00"},
        // A card that always answers 6C.
        {"00 B0 00 00 00", {"6C 10", "6C 11", "6C 12"}, {"00 B0 00 00 00", "00 B0 00 00 10"}, "6C 11"},
        // The last byte is P2, a PIN digit, or of no known meaning.
        {"00 20 00 80", {"6C 10"}, {"00 20 00 80"}, "6C 10"},
        {"00 20 00 80 02 31 32", {"6C 10"}, {"00 20 00 80 02 31 32"}, "6C 10"},
        {"00 20 00 80 00 00 02 31 32", {"6C 10"}, {"00 20 00 80 00 00 02 31 32"}, "6C 10"},
        {"00 20 00 80 00 00 04 31 32", {"6C 10"}, {"00 20 00 80 00 00 04 31 32"}, "6C 10"},
        // Not a bare 6C xx.
        {"00 B0 00 00 00", {"6C 10 90 00"}, {"00 B0 00 00 00"}, "6C 10 90 00"},
        {"00 88 00 00 01 AA 00", {"61 08"}, {"00 88 00 00 01 AA 00"}, "61 08"},
    };
    for (const Dialogue& c : cases) {
        SCOPED_TRACE(c.command);
        Script(c.replies);
        Bytes command = Hex(c.command);
        Bytes reply(40);
        u32 length = LengthOf(reply);
        ASSERT_EQ(talker.Transmit(command.data(), LengthOf(command), reply.data(), &length, nullptr, nullptr),
                  0U);
        EXPECT_EQ(ToHex(ByteView{reply}.first(length)), c.result);
        EXPECT_EQ(Sent(), c.sent);
        // The correction is made in the caller's own buffer: 00 B0 00 00 00 reads 00 B0 00 00 10
        // after the first case.
        EXPECT_EQ(ToHex(command), c.sent.back());
        // The repeated command must be offered the full 40 bytes again. The 6C reply set the
        // length to 2, and keeping that would leave no room for data.
        EXPECT_EQ(reader.LastCall(Call::Transmit).capacity, 40U);
    }
}

TEST_F(Transmit, T0FetchesTheReplyOfAShortCase4Command) {
    SwitchToT0();
    // T=0 carries no Le after command data, so the card gets a short case 4 command without its
    // last byte.
    const std::string body = "00 88 00 00 02 AA BB";
    // GET RESPONSE asks for the smaller of what waits and what the Le allows: 61 20 with Le 10
    // asks for 10, and 61 FF with Le 00, which is 256, asks for FF. 61 00 is passed on as 00. A 6C
    // to the GET RESPONSE is corrected once, as for any command. A reply of two data bytes where
    // one was asked for fails. A command without an Le, or in extended form, goes out whole, and
    // its 61 08 is left to the caller.
    const Dialogue cases[] = {
        {"00 88 00 00 02 AA BB 10", {"61 08", "01 90 00"}, {body, "00 C0 00 00 08"}, "01 90 00"},
        {"00 88 00 00 02 AA BB 10", {"61 20", "01 61 10"}, {body, "00 C0 00 00 10"}, "01 61 10"},
        {"00 88 00 00 02 AA BB 00", {"61 FF", "90 00"}, {body, "00 C0 00 00 FF"}, "90 00"},
        {"00 88 00 00 02 AA BB 10", {"61 00", "90 00"}, {body, "00 C0 00 00 00"}, "90 00"},
        {"00 88 00 00 02 AA BB 01",
         {"61 01", "6C 03", "01 02 03 90 00"},
         {body, "00 C0 00 00 01", "00 C0 00 00 03"},
         "01 02 03 90 00"},
        {"00 88 00 00 02 AA BB 10",
         {"61 08", "6C 04", "6C 05", "6C 06"},
         {body, "00 C0 00 00 08", "00 C0 00 00 04"},
         "6C 05"},
        {"00 88 00 00 02 AA BB 10", {"61 01", "01 02 90 00"}, {body, "00 C0 00 00 01"}, "failed"},
        {"00 88 00 00 02 AA BB 10", {"6C 08"}, {body}, "6C 08"},
        {"00 88 00 00 02 AA BB", {"61 08"}, {body}, "61 08"},
        {"00 88 00 00 00 00 01 AA 00 00", {"61 08"}, {"00 88 00 00 00 00 01 AA 00 00"}, "61 08"},
    };
    for (const Dialogue& c : cases) {
        SCOPED_TRACE(std::string{c.command} + " answered " + c.replies[0]);
        Script(c.replies);
        EXPECT_EQ(Send(c.command), c.result);
        EXPECT_EQ(Sent(), c.sent);
    }

    // 61 00 announces 256 bytes, so with the two status bytes the fetch needs 258 of the caller's
    // 600. A caller with room for 100 must have no more than that offered to the reader.
    for (const auto& [given, offered] : {std::pair{600U, 258U}, {100U, 100U}}) {
        Script({"61 00"});
        Send("00 88 00 00 02 AA BB 00", given);
        EXPECT_EQ(reader.LastCall(Call::Transmit).capacity, offered);
    }
}

TEST_F(Transmit, FailedExchangeIsAResultAndIsNotRepeated) {
    Bytes command = Hex("00 B0 00 00 00");
    // The buffer already looks like a wrong-length answer. A talker that looked at it before the
    // result of the call would correct the Le and send the command a second time.
    Bytes reply = Hex("6C 10");
    u32 length = 2;
    reader.InjectResult(Call::Transmit, pcsc::kCardWasReset);
    EXPECT_EQ(talker.Transmit(command.data(), 5, reply.data(), &length, nullptr, nullptr),
              pcsc::kCardWasReset);
    EXPECT_EQ(reader.CallCount(Call::Transmit), 1U);
}

using Trace = TalkerFixture;

TEST_F(Trace, ShowsEveryExchange) {
    talker.SetLogBufferSize(1000);
    Script({"6C 01", "AB 90 00"});
    Send("00 B0 00 00 00");
    reader.InjectResult(Call::Transmit, 0x80100168);
    Send("80 00 00 00");
    SwitchToT0();
    Script({"61 01", "0F 90 00"});
    Send("00 88 00 00 01 AA 00");

    u8 tooSmall[8];
    u32 length = sizeof tooSmall;
    // Neither refusal may consume the trace: TakeTrace below still finds all of it.
    EXPECT_TALKER_ERROR(talker.GetLogContents(tooSmall, &length), GetLogContentsBufferTooShortError);
    EXPECT_TALKER_ERROR(talker.GetLogContents(tooSmall, nullptr), GetLogContentsInvalidParamsError);
    // Status and error codes follow ERROR as raw bytes, high byte first, so 0x80100168 ends in 68.
    // The T=0 command appears as it was sent, without its Le. The literal is split after \x01
    // because the C of the next line would otherwise be read as a further hexadecimal digit.
    EXPECT_EQ(TakeTrace(),
              "C-APDU\t00 B0 00 00 00 \r\nR-APDU\t6C 01 \r\nERROR :\x6C\x01"
              "C-APDU\t00 B0 00 00 01 \r\nR-APDU\tAB 90 00 \r\n"
              "C-APDU\t80 00 00 00 \r\nERROR\t\x80\x10\x01\x68\r\n"
              "C-APDU\t00 88 00 00 01 AA \r\nR-APDU\t61 01 \r\n"
              "C-APDU\t00 C0 00 00 01 \r\nR-APDU\t0F 90 00 \r\n");
    EXPECT_EQ(TakeTrace(), "");
}

TEST_F(Trace, HidesPinsAndKeys) {
    // Only the data is masked; header, Lc and Le stay readable. For E0 it is P1 that decides: 08
    // is hidden and 01 is shown. An envelope, 80 36, is hidden whole when it wraps a secret
    // command or carries an 8E field. Its fields must be walked by their lengths: in the shown
    // envelope 8E is part of the value of 8B, and a plain search for that byte would mask it.
    // Where Lc disagrees with the bytes that follow, Lc is masked too.
    const std::pair<const char*, const char*> cases[] = {
        {"00 20 00 80 02 31 32", "00 20 00 80 02 ** **"},
        {"10 24 01 80 00 00 02 31 32", "10 24 01 80 00 00 02 ** **"},
        {"80 20 04 80 00 00 01 31 00 00", "80 20 04 80 00 00 01 ** 00 00"},
        {"00 2C 02 80 01 31 00", "00 2C 02 80 01 ** 00"},
        {"00 E0 08 00 02 85 00", "00 E0 08 00 02 ** **"},
        {"80 36 00 00 0A 8B 00 8F 81 05 00 20 00 80 00", "80 36 00 00 0A ** ** ** ** ** ** ** ** ** **"},
        {"80 36 00 00 06 8F 04 00 E0 08 00", "80 36 00 00 06 ** ** ** ** ** **"},
        {"80 36 01 00 09 8E 01 31 8F 04 00 B2 01 04", "80 36 01 00 09 ** ** ** ** ** ** ** ** **"},
        // What cannot be read may hold anything.
        {"00 20 00 80 05 31 32", "00 20 00 80 ** ** **"},
        {"80 36 00 00 03 8A 09 31", "80 36 00 00 03 ** ** **"},
        // No secret.
        {"00 E0 01 00 02 85 00", nullptr},
        {"80 36 00 00 0A 8B 02 8E 20 8F 04 00 B2 01 04", nullptr},
        {"00 20 00 80", nullptr},
    };
    talker.SetLogBufferSize(1000);
    for (const auto& [command, shown] : cases) {
        Send(command);
        // A null entry stands for a command that must be shown unchanged.
        EXPECT_EQ(TakeTrace(),
                  "C-APDU\t" + std::string{shown != nullptr ? shown : command} + " \r\nR-APDU\t90 00 \r\n");
    }

    SwitchToT0();
    // The Le is dropped over T=0, and the mask must still cover both digits of the shortened
    // command.
    Send("00 20 00 80 02 31 32 00");
    EXPECT_EQ(TakeTrace(), "C-APDU\t00 20 00 80 02 ** ** \r\nR-APDU\t90 00 \r\n");
}

// The history holds unsalted digests of PINs. What goes to it and comes from it is hidden, also when a GET
// RESPONSE fetches the reply, and nothing else is.
TEST_F(Trace, HidesWhatGoesToAndFromThePinHistories) {
    const char* const kAppend = "80 36 00 00 0C 8B 02 B0 00 8F 06 00 E2 00 00 01 AB";
    const char* const kRead = "80 36 00 00 0A 8B 02 A0 00 8F 04 00 B2 01 04";
    talker.SetLogBufferSize(1000);
    Script({"90 00", "AB CD 90 00", "AB CD 90 00", "AB 90 00"});
    Send(kAppend);
    Send(kRead);
    // Differs from kRead only in the file, A0 01 for A0 00, so both directions are shown. Coming
    // right after a hidden reply, it also shows that the hiding ends with its command.
    Send("80 36 00 00 0A 8B 02 A0 01 8F 04 00 B2 01 04");
    Send("00 B0 00 00 00");
    EXPECT_EQ(TakeTrace(),
              "C-APDU\t80 36 00 00 0C ** ** ** ** ** ** ** ** ** ** ** ** \r\nR-APDU\t90 00 \r\n"
              "C-APDU\t80 36 00 00 0A ** ** ** ** ** ** ** ** ** ** \r\nR-APDU\t** ** 90 00 \r\n"
              "C-APDU\t80 36 00 00 0A 8B 02 A0 01 8F 04 00 B2 01 04 \r\nR-APDU\tAB CD 90 00 \r\n"
              "C-APDU\t00 B0 00 00 00 \r\nR-APDU\tAB 90 00 \r\n");

    SwitchToT0();
    Script({"61 02", "AB CD 90 00", "AB 90 00"});
    // The added Le makes this a short case 4 command, so the reply comes through 00 C0 00 00 02.
    // That command names no file: the trace has to remember from the envelope that the reply is
    // secret, and forget it before the read that follows.
    Send(std::string{kRead} + " 00");
    Send("00 B0 00 00 00");
    EXPECT_EQ(TakeTrace(),
              "C-APDU\t80 36 00 00 0A ** ** ** ** ** ** ** ** ** ** \r\nR-APDU\t61 02 \r\n"
              "C-APDU\t00 C0 00 00 02 \r\nR-APDU\t** ** 90 00 \r\n"
              "C-APDU\t00 B0 00 00 00 \r\nR-APDU\tAB 90 00 \r\n");
}

// An envelope whose lengths do not add up may still read a PIN history, so its reply is hidden too.
TEST_F(Trace, HidesTheReplyOfAnEnvelopeThatItCannotRead) {
    // Where the outer length is in doubt, masking starts right after the four header bytes. In the
    // last case the outer Lc of 9 is right and stays visible, but the path claims 9 bytes where 7
    // are left.
    const std::pair<const char*, const char*> cases[] = {
        // The extended Lc counts one byte more than follow.
        {"80 36 00 00 00 00 0B 8B 02 A0 00 8F 04 00 B2 01 04",
         "80 36 00 00 ** ** ** ** ** ** ** ** ** ** ** ** **"},
        // A byte after the Le.
        {"80 36 00 00 0A 8B 02 B0 00 8F 04 00 B2 01 04 00 00",
         "80 36 00 00 ** ** ** ** ** ** ** ** ** ** ** ** **"},
        // The path's length runs past the end of the body, before the file is named.
        {"80 36 00 00 09 8A 09 3F 00 50 8B 02 B0 00", "80 36 00 00 09 ** ** ** ** ** ** ** ** **"},
    };
    talker.SetLogBufferSize(1000);
    for (const auto& [command, shown] : cases) {
        Script({"AB CD 90 00"});
        Send(command);
        EXPECT_EQ(TakeTrace(), "C-APDU\t" + std::string{shown} + " \r\nR-APDU\t** ** 90 00 \r\n") << command;
    }
}

// The trace recognises secrets by the bytes of a command, so it must know every form that the factory builds.
TEST_F(Trace, HidesTheSecretsOfBuiltCommands) {
    // A filler that is used for nothing but secrets, so that a 5E anywhere in a trace is a leak.
    const Bytes secret(700, 0x5E);
    const u8* const s = secret.data();
    const u8 path[] = {'D', 'F'};
    TirelLib::IFactory& factory = *GetFactory();
    const SmartPtr<TirelLib::IApdu> commands[] = {
        factory.NewVerifyApdu(0, 1, 0, s, 700),
        factory.NewChangePINApdu(0, 1, s, 8),
        factory.NewUnlockAndChangeAESKeyApdu(0, 1, s, 16),
        factory.NewChangeMultipleKeys(path, 2, s, 8),
        factory.NewCreateDESKeyApdu(0x1111, 24, 3, 0, 0, s, 24, nullptr),
        factory.NewCreateBiometricKeyApdu(0x1122, 3, 2, path, 2, s, 700, s, 8, nullptr),
        factory.NewVerifyWithTicketApdu(0, 0, 0, 0x2222, 0, s, 16, nullptr, 0, nullptr, 0),
        factory.NewChangePinWithTicketApdu(0, s, 8, nullptr, 0, nullptr, 0),
        factory.NewVAndEVerifyApdu(path, 2, 0x1112, 0, 1, 0, s, 8),
        factory.NewVAndEChangePINApdu(nullptr, 0, 0x1112, 0, 0, 0, nullptr, 0, 0, 1, s, 8),
        factory.NewVAndECreatePrivateRSAKeyApdu(path, 2, 0, 0, 0, nullptr, 0, 1, 0x8101, 1024, 3, 0, 0, s,
                                                128, s, 320, nullptr),
        factory.NewRsaWithPathApdu(path, 2, 0xA101, 2, 1, s, 8, 0, 0, 0x8101, path, 2),
        factory.NewVAndEGetDataApdu(path, 2, 0xA101, 2, 1, s, 8, 0x0110),
    };
    // The 700-byte secrets are longer than these limits, so that long secrets are covered as well
    // as short ones.
    talker.SetMaxTransmitSizes(600, 600);
    // A traced byte takes three characters, 2100 for 700 bytes. In a buffer that was too small, a
    // leak could be cut off and go unnoticed.
    talker.SetLogBufferSize(10'000);
    for (const auto& command : commands) {
        ASSERT_EQ(command->Transmit(&talker, nullptr, nullptr), 0U);
        const std::string trace = TakeTrace();
        // Needed beside the next check, which an empty trace would pass as well.
        EXPECT_NE(trace.find("**"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("5E"), std::string::npos) << trace;
    }
}

TEST_F(Trace, StaysWithinItsBuffer) {
    Bytes command = Hex("80 00 00 00");
    // The extra last byte lies outside the trace buffer and shows any write past its end.
    Bytes callers(TirelLib::kTraceBufferSize + 1, '#');
    // Adds a name to the caller's buffer behind `held` characters, runs one exchange with the same
    // buffer and count, and returns the new count.
    const auto heldAfterExchange = [&](u32 held) {
        ApduTrace::IntoCallersBuffer(callers.data(), &held).Name("Dummy\r\n");
        u8 reply[2];
        u32 length = sizeof reply;
        talker.Transmit(command.data(), 4, reply, &length, callers.data(), &held);
        return held;
    };

    talker.SetLogBufferSize(10);
    // While the talker has a log of its own, the exchange goes there and the caller's buffer gets
    // just the name, 7 characters and a closing zero.
    EXPECT_EQ(heldAfterExchange(0), 7U);
    EXPECT_EQ(callers[7], 0);
    // Nine characters and the closing zero fill the 10 bytes.
    EXPECT_EQ(TakeTrace(), "C-APDU\t80");

    // Without a log of its own, the talker writes the exchange to the caller's buffer.
    talker.SetLogBufferSize(0);
    const u32 held = heldAfterExchange(0);
    EXPECT_EQ(std::string(callers.begin(), callers.begin() + held),
              "Dummy\r\nC-APDU\t80 00 00 00 \r\nR-APDU\t90 00 \r\n");

    // The whole text is 43 characters and needs 44 bytes with its zero, so none of these rooms
    // holds it. Wherever the cut falls, in the name, the command or the reply, the count must stop
    // one short of the size.
    for (u32 room = 1; room <= held; ++room) {
        EXPECT_EQ(heldAfterExchange(TirelLib::kTraceBufferSize - room), TirelLib::kTraceBufferSize - 1);
    }
    // A count at or beyond the size leaves no room even for the zero, and must come back
    // unchanged. With 0xFFFFFFFF, adding a length before comparing would wrap round to a small
    // number and pass as room.
    EXPECT_EQ(heldAfterExchange(TirelLib::kTraceBufferSize), TirelLib::kTraceBufferSize);
    EXPECT_EQ(heldAfterExchange(0xFFFFFFFF), 0xFFFFFFFF);
    EXPECT_EQ(callers.back(), '#');
}

}  // namespace
}  // namespace valcora::test
