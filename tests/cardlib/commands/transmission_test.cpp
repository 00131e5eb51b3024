// Sending a command and reading its reply: in one exchange, chained, split into cipher pieces, or in steps.
#include "cardlib/commands/apdu.h"
#include "cardlib/commands/crc16.h"
#include "tests/cardlib/commands/fixtures.h"

namespace valcora::test {
namespace {

constexpr u32 kCardRemoved = 0x80100069;
constexpr RecordingTalker::ReaderFailure kReaderFails{kCardRemoved};

class Transmission : public testing::Test {
protected:
    using Patterns = std::vector<std::string>;

    void Answer(const Patterns& replies) {
        talker.sent.clear();
        for (const std::string& reply : replies) {
            talker.script.emplace_back(Pattern(reply));
        }
    }

    u32 Send(SmartPtr<TirelLib::IApdu> next) {
        command = std::move(next);
        return command->Transmit(&talker, nullptr, nullptr);
    }

    void ExpectSent(const Patterns& commands) {
        ASSERT_EQ(talker.sent.size(), commands.size());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(ToHex(talker.sent[i]), Expanded(commands[i])) << "command " << i;
        }
    }

    void ExpectReply(const std::string& data, u16 statusWord) {
        EXPECT_EQ(ToHex({command->GetResponseData(), command->GetResponseDataEnd()}), Expanded(data));
        EXPECT_EQ(command->GetStatusWord(), statusWord);
    }

    // Sends `data` for a DES or AES operation.
    u32 Des(u8 operation, u8 option, const std::string& data) {
        const Bytes bytes = Pattern(data);
        return Send(factory.NewDesApdu(operation, option, bytes.data(), LengthOf(bytes)));
    }
    u32 Aes(u8 operation, u8 option, const std::string& data) {
        const Bytes bytes = Pattern(data);
        return Send(factory.NewAesApdu(operation, option, bytes.data(), LengthOf(bytes)));
    }

    TirelLib::IFactory& factory = *GetFactory();
    RecordingTalker talker;
    SmartPtr<TirelLib::IApdu> command;
};

TEST_F(Transmission, ReplyIsDataThenStatusWord) {
    Answer({"01 6282", "6A82", "90"});
    Send(factory.NewGetDataApdu(0x0118));
    ExpectReply("01", 0x6282);

    Send(command);
    EXPECT_EQ(command->GetStatusWord(), 0x6A82);
    EXPECT_EQ(command->GetResponseData(), nullptr);
    EXPECT_EQ(command->GetResponseDataEnd(), nullptr);

    Send(command);
    EXPECT_THROW(command->GetStatusWord(), TirelLib::NoStatusAvailableError);
    ExpectSent(Patterns(3, "00CA0118 000000"));
}

TEST_F(Transmission, FailedExchangeKeepsThePreviousReply) {
    Answer({"0102 9000"});
    talker.script.emplace_back(kReaderFails);
    Send(factory.NewGetChallengeApdu(2));
    EXPECT_EQ(Send(command), kCardRemoved);
    ExpectReply("0102", 0x9000);
}

TEST_F(Transmission, CommandThatDoesNotFitIsNotSent) {
    talker.SetMaxTransmitSizes(150, 150);
    EXPECT_THROW(Send(factory.NewRsaApdu(0, kA, 142)), TirelLib::TransmitFailedError);
    EXPECT_THROW(Send(factory.NewPutDataApdu(1, kA, 144)), TirelLib::TransmitFailedError);
    talker.SetMaxTransmitSizes(100'000, 100'000);
    EXPECT_THROW(Send(factory.NewPutDataApdu(1, kA, 65'536)), TirelLib::TransmitFailedError);
    ExpectSent({});

    talker.SetMaxTransmitSizes(150, 150);
    Send(factory.NewRsaApdu(0, kA, 141));
    Send(factory.NewPutDataApdu(1, kA, 143));
    EXPECT_EQ(talker.sent.size(), 2u);
}

TEST_F(Transmission, ResetLeavesTheBareHeader) {
    TirelLib::QueryApdu query{"", {0x80, 0x14, 1, 2}, Hex("AABB")};
    query.Transmit(&talker, nullptr, nullptr);
    query.Reset();
    EXPECT_THROW(query.GetStatusWord(), TirelLib::NoStatusAvailableError);
    query.Transmit(&talker, nullptr, nullptr);
    ExpectSent({"80140102 000002 AABB 0000", "80140102"});
}

class Chaining : public Transmission {
protected:
    u32 VerifyFingerprint() {
        talker.SetMaxTransmitSizes(600, 600);
        return Send(factory.NewVerifyWithTicketApdu(1, 0, 0, 0x1122, 2, kA, 2000, kB, 128, kC, 3));
    }
};

TEST_F(Chaining, LongFingerprintGoesOutInPieces) {
    Answer({"0102 9000", "9000", "9000", "03 63C2"});
    EXPECT_EQ(VerifyFingerprint(), 0u);
    // 588, 588, 588 and 381 bytes.
    ExpectSent({"10202680 00024C 00001122 818207D0 AA*580", "10202680 00024C AA*588",
                "10202680 00024C AA*588", "00202680 00017D AA*244 918180 BB*128 908103 CC*3"});
    ExpectReply("", 0x63C2);
}

TEST_F(Chaining, StopsAtARefusedPiece) {
    Answer({"9000", "6A80"});
    EXPECT_EQ(VerifyFingerprint(), 0u);
    EXPECT_EQ(talker.sent.size(), 2u);
    ExpectReply("", 0x6A80);
}

TEST_F(Chaining, StopsAtAFailedExchangeWithoutAStatus) {
    Answer({"9000"});
    talker.script.emplace_back(kReaderFails);
    EXPECT_EQ(VerifyFingerprint(), kCardRemoved);
    EXPECT_EQ(talker.sent.size(), 2u);
    EXPECT_THROW(command->GetStatusWord(), TirelLib::NoStatusAvailableError);
}

// The checksum, worked out with another implementation of the CRC, covers the whole template and goes out
// once.
TEST_F(Chaining, FingerprintTemplateIsCheckedWholeAndSentInPieces) {
    talker.SetMaxTransmitSizes(600, 600);
    Send(factory.NewChangeBiometricKeyApdu(1, 2, kA, 2, kB, 600, nullptr, 0));
    ExpectSent(
        {"10242181 00024C 8F02 0F17 EA820264 848102 AAAA 81820258 BB*571", "00242181 000020 BB*29 828100"});
}

TEST_F(Chaining, TheSmallerLimitCountsAndAFullLastPieceEndsTheChain) {
    talker.SetMaxTransmitSizes(600, 150);
    Send(factory.NewVerifyApdu(1, 1, 0, kA, 276));
    ExpectSent({"10200081 00008A AA*138", "00200081 00008A AA*138"});
}

class CipherPieces : public Transmission {
protected:
    const std::string askLimits = "00CA0118 000000";
};

TEST_F(CipherPieces, EncryptionCarriesTheLastOutputBlock) {
    Answer({"6A88", "C1*248 C2*8 9000", "C3*16 9000"});
    Des(0, 1, "A1*256 A2*16");
    ExpectSent({askLimits, "80160001 000100 A1*256 0000", "80160001 000018 C2*8 A2*16 0000"});
    ExpectReply("C1*248 C2*8 C3*16", 0x9000);
}

TEST_F(CipherPieces, DecryptionCarriesTheLastInputBlock) {
    talker.SetMaxTransmitSizes(150, 150);
    Answer({"C1*96 9000", "C2*16 9000"});
    Aes(1, 1, "A1*96 A2*16 A3*16");
    ExpectSent({"80160101 000070 A1*96 A2*16 0000", "80160101 000020 A2*16 A3*16 0000"});
    ExpectReply("C1*96 C2*16", 0x9000);
}

TEST_F(CipherPieces, MacKeepsOnlyTheLastReplyAndMarksTheLastPiece) {
    Answer({"97020080 9000", "C1*8 FF 9000", "C2*8 9000", "C3*8 9000"});
    Des(2, 1, "A1*128 A2*128 A3*8");
    ExpectSent({askLimits, "80160200 000080 A1*128 0000", "80160200 000088 C1*8 A2*128 0000",
                "80160201 000010 C2*8 A3*8 0000"});
    ExpectReply("C3*8", 0x9000);

    Answer({});
    Des(2, 3, "A1*8");
    ExpectSent({"80160200 000008 A1*8 0000"});
}

TEST_F(CipherPieces, UnchainedPiecesStandAloneAndEndAtARefusal) {
    talker.SetMaxTransmitSizes(150, 150);
    Answer({"6A88", "C1 9000", "C2 6985"});
    Des(0, 0, "A1*128 A2*128 A3*8");
    ExpectSent({askLimits, "80160000 000080 A1*128 0000", "80160000 000080 A2*128 0000"});
    ExpectReply("C1", 0x6985);
}

TEST_F(CipherPieces, FailedExchangeEndsTheOperation) {
    Answer({"9000"});
    talker.script.emplace_back(kReaderFails);
    EXPECT_EQ(Des(0, 0, "AA*512"), kCardRemoved);
    EXPECT_EQ(talker.sent.size(), 2u);
}

TEST_F(CipherPieces, PieceSizeComesFromTheLastWholeSizeObject) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"8002 9702 97020040 9000", 64},
        {"97020040 97020190 9000", 400},
        {"97020064 9000", 100},
        {"97020040 970200 9000", 64},
        {"970200 9000", 256},
        {"97 9000", 256},
        {"970100 8000 9000", 256},
        {"97020040 6282", 256},
        {"9000", 256},
        {"90", 256},
        {"", 256},
    };
    constexpr std::size_t kFraming = 9;
    for (const auto& [reply, size] : cases) {
        Answer({reply});
        Des(0, 0, "AA*512");
        EXPECT_EQ(talker.sent.at(1).size(), kFraming + size) << reply;
    }

    Answer({});
    talker.script.emplace_back(kReaderFails);
    EXPECT_EQ(Des(0, 0, "AA*512"), 0u);
    EXPECT_EQ(talker.sent.at(1).size(), kFraming + 256);
}

TEST_F(CipherPieces, PiecesShorterThanABlockAreRefused) {
    for (const char* reply : {"97020000 9000", "9702000F 9000"}) {
        Answer({reply});
        EXPECT_THROW(Aes(1, 1, "AA*512"), TirelLib::TransmitFailedError) << reply;
        ExpectSent({askLimits});
    }
}

TEST_F(CipherPieces, ReplyWithoutAChainingBlockEndsTheOperation) {
    for (const u8 operation : {u8{0}, u8{2}}) {
        Answer({"9000", "C1*256 9000", "C2*7 9000"});
        EXPECT_THROW(Des(operation, 1, "AA*520"), TirelLib::TransmitFailedError);
        EXPECT_EQ(talker.sent.size(), 3u);
        EXPECT_THROW(command->GetStatusWord(), TirelLib::NoStatusAvailableError);
    }
}

class FingerprintKey : public Transmission {
protected:
    u32 Create() {
        return Send(factory.NewCreateBiometricKeyApdu(0x1122, 5, 2, kA, 2, kB, 3, kC, 4, nullptr));
    }
};

TEST_F(FingerprintKey, IsCreatedSelectedAndFilled) {
    EXPECT_EQ(Create(), 0u);
    ExpectSent({"00E00800 000016 858113 1122 0000 05EA0002 EA8108 848102 AAAA 818100", "00A4020C 000002 1122",
                "00240180 000019 8F02 7327 EA8112 848102 AAAA 818103 BB*3 828104 CC*4"});
    ExpectReply("", 0x9000);
}

TEST_F(FingerprintKey, CreationEndsAtTheStepThatFails) {
    for (std::size_t accepted = 0; accepted < 3; ++accepted) {
        Answer(Patterns(accepted, "9000"));
        talker.script.emplace_back(Hex("01 6A89"));
        EXPECT_EQ(Create(), 0u);
        EXPECT_EQ(talker.sent.size(), accepted + 1);
        ExpectReply("", 0x6A89);

        Answer(Patterns(accepted, "9000"));
        talker.script.emplace_back(kReaderFails);
        EXPECT_EQ(Create(), kCardRemoved);
        EXPECT_EQ(talker.sent.size(), accepted + 1);
        EXPECT_THROW(command->GetStatusWord(), TirelLib::NoStatusAvailableError);
    }
}

TEST(Crc16, MatchesThePublishedCheckValue) {
    EXPECT_EQ(TirelLib::CRC16(0xFFFF, ViewOf("123456789")), 0x6F91);
}

}  // namespace
}  // namespace valcora::test
