// The protected bytes here were worked out with OpenSSL's DES.
#include <algorithm>

#include "talker_fixture.h"

namespace valcora::test {
namespace {

const Bytes kKeys = Hex("1014181C2024282C3034383C4044484C 5054585C6064686C7074787C8084888C");
// The counter wraps during the second exchange.
constexpr u32 kStartValue = 0xFFFFFFFA;

constexpr const char* kFirstCommand = "00 A4 00 00";
constexpr const char* kFirstWrapped = "0C A4 00 00 00 00 0A 8E 08 3A F4 BC 61 46 EC CC CF 00 00";
constexpr const char* kFirstReply = "99029000 8E08 0A29C6EB1F659F59 9000";

// Fixed keys and a fixed start value make the wrapped bytes predictable. Each SwitchOn sets the
// session to that start value again.
class SecureMessaging : public TalkerFixture {
protected:
    void SwitchOn(SmWrapFn wrap = nullptr, SmUnwrapFn unwrap = nullptr) {
        talker.SetSecureMessaging(kKeys.data(), 32, ByteWriter{}.U32(kStartValue).View().data(), 4, true,
                                  wrap, unwrap);
    }

    // Every call builds a new context, so each reply is judged at the same point of the counter,
    // whatever was refused before.
    static std::string Unwrapped(ByteView reply, ReplyKind kind = ReplyKind::LeOnly) {
        SecureMessagingContext context;
        SetSecureMessagingKeys(context, ByteView{kKeys}.first<32>());
        DeriveSessionKeys(context, kStartValue);
        Bytes out(20);
        u32 length = LengthOf(out);
        const std::string error =
            TalkerErrorOf([&] { UnwrapResponse(context, kind, reply, out.data(), &length, true); });
        if (!error.empty()) {
            // A refusal must leave no decrypted bytes behind in the caller's buffer.
            EXPECT_EQ(out, Bytes(20));
            return error;
        }
        return ToHex(ByteView{out}.first(length));
    }
};

TEST_F(SecureMessaging, ChainsAndRollsThroughAllFourShapes) {
    // Padding is added even to whole blocks, so the eight bytes of the third command become 16 of
    // cipher, 0x11 = 17 with the indicator byte 01. The data of the last reply looks like padding
    // itself, 80 followed by zeros, and must lose no more than what was added.
    const struct {
        const char *command, *wrapped, *wrappedReply, *reply;
    } session[] = {
        {kFirstCommand, kFirstWrapped, kFirstReply, "90 00"},
        {"00B00000 00FFF0", "0CB00000 00000E 9702FFF0 8E08 98EFE0E7E98F599A 000A",
         "870901F4D701172065F746 99029000 8E08 92ABAD0354B01EC9 9000", "01 02 03 90 00"},
        {"00D60000 000008 1122334455667788",
         "0CD60000 00001D 871101D70705E6083F4EDF0DC053C91D91BCFB 8E08 8096BA14A2BF865A",
         "99026A82 8E08 6A5DB6C18134BE2E 9000", "6A 82"},
        {"80140100 000002 AABB 0100",
         "8C140100 000019 870901E5432AC8EA86DFAA 97020100 8E08 13702C1CE1352665 0000",
         "8711012F6938A0D740732EEEE6DD97ED727451 99029000 8E08 16A0C4DD3D86C50C 9000",
         "80 80 80 80 80 80 00 00 90 00"},
    };
    SwitchOn();
    // The counter rolls on with each step, so the listed bytes hold just for this order.
    for (const auto& step : session) {
        Script({step.wrappedReply});
        EXPECT_EQ(Send(step.command), step.reply);
        EXPECT_EQ(Sent(), Texts{ToHex(Hex(step.wrapped))});

        // A pause in the clear does not disturb the session.
        talker.DisableSecureMessaging();
        EXPECT_EQ(Send("80 00 00 00"), "90 00");
        talker.EnableSecureMessaging();
    }
}

TEST_F(SecureMessaging, RefusesACutOrAlteredReply) {
    const Bytes reply = Hex("87090169F1297F511EF331 99029000 8E08 2A37B319E8235FC4");
    // The reply must pass unaltered first, or the refusals below would prove nothing.
    ASSERT_EQ(Unwrapped(reply), "01 02 03 90 00");
    EXPECT_EQ(Unwrapped(reply, ReplyKind::DataOnly), "SecureMessagingError");

    // Cuts to every length from 0 to 24, and flips the lowest and the highest bit of each of the
    // 25 bytes, so tags and lengths are covered as well as cipher and MAC.
    for (std::size_t i = 0; i < reply.size(); ++i) {
        EXPECT_EQ(Unwrapped(Bytes(reply.begin(), reply.begin() + i)), "SecureMessagingError")
            << "cut at " << i;
        for (const u8 bit : {u8{0x01}, u8{0x80}}) {
            Bytes altered = reply;
            altered[i] ^= bit;
            EXPECT_EQ(Unwrapped(altered), "SecureMessagingError") << "altered at " << i;
        }
    }

    // The MAC is right in each of these.
    for (const char* malformed : {
             "870901B31F0F769E0E91B3 99029000 8E08 BB38ABF88274B332",  // Only zeros.
             "87090101D6B802F628A3C7 99029000 8E08 6675561143A99C39",  // A byte after the padding marker.
             "87090269F1297F511EF331 99029000 8E08 B5CE2F26E6858724",  // Another padding indicator.
             "87080169F1297F511EF3 99029000 8E08 94FF9B51A71913D4",    // Seven bytes of cipher.
             "870101 99029000 8E08 7AE89E45DD475477",                  // None.
         }) {
        EXPECT_EQ(Unwrapped(Hex(malformed)), "SecureMessagingError") << malformed;
    }
}

TEST_F(SecureMessaging, RefusalsSendNothingAndLeaveTheSessionInStep) {
    SwitchOn();
    // This answer has to stay unused until the last exchange, so a refused command that was sent
    // after all would take it.
    Script({kFirstReply});
    for (const char* command : {"00A400", "00B00000 00", "00B00000 0000", "00A4000C 02 3F00",
                                "00880000 01 AA 00", "00D60000 000004 1122", "00D60000 000001 11 00",
                                "00D60000 000001 11 000000", "00D60000 000000 0000"}) {
        EXPECT_TALKER_ERROR(Send(command), SecureMessagingError) << " " << command;
    }
    const auto withData = [](u16 size) {
        const SecureBytes command = ByteWriter{}.U32(0x00D60000).U8(0).U16(size).Fill(size, 1).Take();
        return Bytes(command.begin(), command.end());
    };
    // 65520 bytes pad to 65528; with the indicator and the ten bytes of the MAC object that is
    // 65539, more than a two-byte length can hold.
    EXPECT_TALKER_ERROR(Exchange(talker, withData(65520)), SecureMessagingError);
    talker.SetMaxTransmitSizes(150, 150);
    // The plain command takes 135 bytes and would fit into 150. Wrapped, the data grows to 136 +
    // 1, the MAC object adds 10, and header and length 7, which already makes 154.
    EXPECT_TALKER_ERROR(Exchange(talker, withData(128)), SecureMessagingBufferTooSmallError);

    const Bytes other(33);
    const auto rekey = [&](const u8* keys, u32 keysLen, const u8* start, u32 startLen) {
        return TalkerErrorOf(
            [&] { talker.SetSecureMessaging(keys, keysLen, start, startLen, false, nullptr, nullptr); });
    };
    EXPECT_EQ(rekey(other.data(), 33, other.data(), 4), "InvalidParametersError");
    EXPECT_EQ(rekey(other.data(), 32, other.data(), 3), "InvalidParametersError");
    EXPECT_EQ(rekey(nullptr, 32, other.data(), 4), "MissingParametersError");
    EXPECT_EQ(rekey(other.data(), 32, nullptr, 4), "MissingParametersError");

    SwitchToT0();
    EXPECT_TALKER_ERROR(Send("00 20 00 80 02 31 32 00"), SecureMessagingError);

    // The bytes are those of a first exchange, so the refusals above neither moved the counter nor
    // replaced the keys.
    EXPECT_EQ(Send(kFirstCommand), "90 00");
    EXPECT_EQ(Sent(), Texts{kFirstWrapped});
}

TEST_F(SecureMessaging, TellsTheRoomThatAReplyNeeds) {
    SwitchOn();
    Script({kFirstReply});
    Bytes command = Hex(kFirstCommand);
    u8 reply = 0;
    u32 length = 1;
    EXPECT_TALKER_ERROR(talker.Transmit(command.data(), 4, &reply, &length, nullptr, nullptr),
                        SecureMessagingBufferTooSmallError);
    // The plain reply is just the two status bytes, and length reports that need after the
    // failure.
    EXPECT_EQ(length, 2U);
}

TEST_F(SecureMessaging, ProbeTellsOldCardsFromNew) {
    // With this much data the two kinds of card have different MACs.
    const Bytes command = Hex("80120180 000078" + std::string(240, '1') + "0014");
    // Connects in the clear, then scripts the three probe replies, so that connecting cannot use
    // them up. Switching on runs the probe; the command sent next gets no valid protected answer
    // and fails, but its wrapped form, returned here, shows which MAC was chosen.
    const auto macAfter = [&](const char* version, const char* build) {
        talker.DisableSecureMessaging();
        talker.Connect(TirelLib::kProtocolT1, true, false);
        Script({"6A 82", version, build});
        SwitchOn();
        EXPECT_EQ(Sent(), (Texts{"00 A4 00 0C 02 3F 00", "00 CA 01 16 00", "00 CA 01 17 00"}));
        EXPECT_EQ(reader.TransactionDepth(), 0U);
        EXPECT_TALKER_ERROR(Exchange(talker, command), SecureMessagingError);
        return Sent().back();
    };
    // New begins at 01 30 with build 00 02: 01 31 is new even with build 00 00, and 01 2F is old
    // even with 0F FF. The top four bits of the build do not count, as F0 01 is old like 00 01.
    const std::string asNew = macAfter("01 30 90 00", "00 02 90 00");
    const std::string asOld = macAfter("01 30 90 00", "00 01 90 00");
    EXPECT_NE(asNew, asOld);
    EXPECT_EQ(macAfter("01 31 90 00", "00 00 90 00"), asNew);
    EXPECT_EQ(macAfter("6A 88", "6A 88"), asNew);
    EXPECT_EQ(macAfter("01 2F 90 00", "0F FF 90 00"), asOld);
    EXPECT_EQ(macAfter("01 30 90 00", "F0 01 90 00"), asOld);
    // A reply that does not fit is no reply.
    EXPECT_EQ(macAfter("02000000000000000000000000000000000000 9000", "00 02 90 00"), asOld);
}

TEST_F(SecureMessaging, AFailedProbeEndsItsTransaction) {
    SwitchOn();
    talker.Disconnect();
    // With the keys set, the probe during Connect is protected. The answers are not, so it fails
    // inside its transaction, which must be ended all the same.
    EXPECT_TALKER_ERROR(talker.Connect(TirelLib::kProtocolT1, true, true), SecureMessagingError);
    EXPECT_TALKER_ERROR(talker.EnableSecureMessaging(), FailureError);
    EXPECT_EQ(reader.TransactionDepth(), 0U);
}

TEST_F(SecureMessaging, UsesTheCallersWrappingWithoutTrustingIt) {
    // Flips one bit of the first byte, so the same function wraps and unwraps: class 00 goes out
    // as 04, and the answer 94 00 comes back as 90 00.
    const auto mark = [](const u8* in, u32 length, u8* out, u32* outLength) {
        std::copy_n(in, length, out);
        out[0] ^= 0x04;
        *outLength = length;
    };
    SwitchOn(mark, mark);
    talker.SetLogBufferSize(200);
    Script({"94 00"});
    EXPECT_EQ(Send("00 20 00 80 01 31"), "90 00");
    EXPECT_EQ(Sent(), Texts{"04 20 00 80 01 31"});
    EXPECT_EQ(
        TakeTrace(),
        "C-APDU\t00 20 00 80 01 ** \r\n    SM\t04 20 00 80 01 ** \r\n    SM\t94 00 \r\nR-APDU\t90 00 \r\n");
    // A wrapping that need not encrypt hides no more than the plain reply.
    Script({"AB CD 94 00"});
    Send("80 36 00 00 0A 8B 02 B0 00 8F 04 00 B2 01 04");
    EXPECT_EQ(TakeTrace(),
              "C-APDU\t80 36 00 00 0A ** ** ** ** ** ** ** ** ** ** \r\n"
              "    SM\t84 36 00 00 0A ** ** ** ** ** ** ** ** ** ** \r\n"
              "    SM\t** ** 94 00 \r\nR-APDU\t** ** 94 00 \r\n");

    // On entry the length holds the room in the buffer, so one more claims bytes beyond it. The
    // claim must be refused in both directions.
    const auto overstate = [](const u8*, u32, u8*, u32* outLength) { ++*outLength; };
    SwitchOn(overstate, mark);
    EXPECT_TALKER_ERROR(Send("80 00 00 00"), SecureMessagingBufferTooSmallError);
    SwitchOn(mark, overstate);
    EXPECT_TALKER_ERROR(Send("80 00 00 00"), SecureMessagingBufferTooSmallError);
    // An exception thrown by the caller's function comes out as FailureError, not as its own type.
    SwitchOn([](const u8*, u32, u8*, u32*) { throw PCSCMutexError{}; }, mark);
    EXPECT_TALKER_ERROR(Send("80 00 00 00"), FailureError);

    // Enabling again brings back the library's own wrapping: kFirstReply passes just with that and
    // with the counter at its start value.
    talker.DisableSecureMessaging();
    talker.EnableSecureMessaging();
    Script({kFirstReply});
    EXPECT_EQ(Send(kFirstCommand), "90 00");
}

}  // namespace
}  // namespace valcora::test
