// Every flat command, once: what it sends, and how it fares when the exchange does not go well.
#include "connected.h"
#include "sim/reader/scripted_card.h"

namespace valcora::test {
namespace {

using namespace rule_set_kind;

constexpr u8 kName[] = {'A', 'B'};
constexpr u8 kData[] = {0xD1, 0xD2, 0xD3, 0xD4};
constexpr u8 kSecond[] = {0xC1, 0xC2, 0xC3};
constexpr u8 kSecret[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Object Rules(u8 kind) {
    return RuleSet(kind, 0x10, Always());
}

struct Outputs {
    TirelTalkerHandle talker;
    u8* reply;
    u32* length;
    u16* sw;
};

enum Traits { kPlain = 0, kReturnsData = 1, kFollowsRefusal = 2 };

struct Function {
    int traits;
    TirelResult (*call)(Outputs);
    std::vector<const char*> commands;
};

// The arguments of a call all differ, so that two in each other's place show.
const Function kFunctions[] = {
    {kReturnsData,
     [](Outputs o) { return TirelGetChallenge(o.talker, o.reply, o.length, o.sw); },
     {"00840000 000040"}},
    {kReturnsData,
     [](Outputs o) {
         return TirelInternalAuth(o.talker, 5, 1, kData, 4, kSecond, 3, o.reply, o.length, o.sw);
     },
     {"00880185 000007 D1D2D3D4 C1C2C3 0000"}},
    {kPlain,
     [](Outputs o) { return TirelExternalAuth(o.talker, 5, 0, kData, 4, nullptr, 3, o.sw); },
     {"00820005 000004 D1D2D3D4"}},
    {kPlain,
     [](Outputs o) {
         return TirelExternalAuthWithLongFIDAndVerTicket(o.talker, 4, 1, 0x2223, kData, 4, o.sw);
     },
     {"00820600 000008 00012223 D1D2D3D4"}},
    {kPlain,
     [](Outputs o) { return TirelVerify(o.talker, 1, kData, 4, o.sw); },
     {"00200081 000004 D1D2D3D4"}},
    {kPlain,
     [](Outputs o) { return TirelChangePIN(o.talker, 2, kData, 4, o.sw); },
     {"00240182 000007 818104D1D2D3D4"}},
    {kPlain,
     [](Outputs o) { return TirelChangeDESKey(o.talker, 2, kSecret, 8, o.sw); },
     {"00240182 00000B 8281080102030405060708"}},
    {kPlain, [](Outputs o) { return TirelUnlockKey(o.talker, 31, o.sw); }, {"002C039F"}},
    {kPlain,
     [](Outputs o) { return TirelClearSecurityStatus(o.talker, 1, kData, 4, o.sw); },
     {"80280100 000004 D1D2D3D4"}},
    {kPlain,
     [](Outputs o) { return TirelManageSecurityEnv(o.talker, 0x41, 0xB8, kData, 4, o.sw); },
     {"002241B8 000004 D1D2D3D4"}},
    {kReturnsData,
     [](Outputs o) { return TirelGetAuthKeyFileID(o.talker, 2, kData, 4, o.reply, o.length, o.sw); },
     {"80280201 000004 D1D2D3D4 0000"}},
    {kPlain,
     [](Outputs o) { return TirelActivateFile(o.talker, 0x0401, 4, kName, 2, o.sw); },
     {"00440400 000002 4142"}},
    {kPlain,
     [](Outputs o) { return TirelDeleteFile(o.talker, 0xE000, 2, nullptr, 0, o.sw); },
     {"00E40200 000002 E000"}},
    {kReturnsData,
     [](Outputs o) { return TirelReadRecord(o.talker, 3, 4, 7, 0x0120, o.reply, o.length, o.sw); },
     {"00B2071C 000120"}},
    {kReturnsData,
     [](Outputs o) { return TirelGetData(o.talker, 0x0110, o.reply, o.length, o.sw); },
     {"00CA0110 000000"}},
    {kPlain,
     [](Outputs o) { return TirelPutData(o.talker, 0x02C1, kData, 4, o.sw); },
     {"00DA02C1 000004 D1D2D3D4"}},
    {kReturnsData,
     [](Outputs o) { return TirelReadBinaryWithPath(o.talker, 512, kData, 4, o.reply, o.length, o.sw); },
     {"8030B000 000004 D1D2D3D4 0200"}},
    {kPlain,
     [](Outputs o) { return TirelWriteBinaryWithPath(o.talker, kData, 4, o.sw); },
     {"8030D000 000004 D1D2D3D4"}},
    {kPlain,
     [](Outputs o) { return TirelUpdateBinaryWithPath(o.talker, 1, kData, 4, o.sw); },
     {"8030D601 000004 D1D2D3D4"}},
    {kPlain,
     [](Outputs o) { return TirelFileOperation(o.talker, 3, 1, kData, 4, o.sw); },
     {"80320301 000004 D1D2D3D4"}},
    {kReturnsData,
     [](Outputs o) { return TirelGetVerificationTicket(o.talker, o.reply, o.length, o.sw); },
     {"00CA011E 000000"}},
    {kReturnsData,
     [](Outputs o) { return TirelSelectEFGetFCI(o.talker, 0x1122, o.reply, o.length, o.sw); },
     {"00A40200 000002 1122 0000"}},
    {kReturnsData | kFollowsRefusal,
     [](Outputs o) {
         return TirelReadRecordWithPath(o.talker, 0x20, 3, 4, 7, kName, 2, 0xA005, 2, 1, kSecond, 3, 0x0401,
                                        o.reply, o.length, o.sw);
     },
     {"80360100 00001B 8A024142 8B020401 890302A005 8E03C1C2C3 8F07 00B2071C000020 0020"}},
    {kPlain,
     [](Outputs o) {
         return TirelWriteRecordWithPath(o.talker, 3, kName, 2, 0xA005, 2, 1, kSecond, 3, 0x0401, kData, 4,
                                         o.sw);
     },
     {"80360100 000020 8A024142 8B020401 890302A005 8E03C1C2C3 8F810B 00D2001B 000004D1D2D3D4"}},
    {kPlain,
     [](Outputs o) {
         return TirelUpdateRecordWithPath(o.talker, 9, 3, 4, 7, kName, 2, 0xA005, 2, 1, kSecond, 3, 0x0401,
                                          kData, 4, o.sw);
     },
     {"80360100 000020 8A024142 8B020401 890302A005 8E03C1C2C3 8F810B 00DC071C 000004D1D2D3D4"}},
    {kPlain,
     [](Outputs o) {
         return TirelAppendRecordWithPath(o.talker, 9, 3, kName, 2, 0xA005, 2, 1, kSecond, 3, 0x0401, kData,
                                          4, o.sw);
     },
     {"80360100 000020 8A024142 8B020401 890302A005 8E03C1C2C3 8F810B 00E20018 000004D1D2D3D4"}},
    {kReturnsData | kFollowsRefusal,
     [](Outputs o) {
         return TirelRsaWithPath(o.talker, kName, 2, 0xA005, 2, 1, kSecond, 3, 5, 6, 0x0401, kData, 4,
                                 o.reply, o.length, o.sw);
     },
     {"80360100 22 8A024142 8B020401 890302A005 8E03C1C2C3 900200FF 8F8109 80140506 04D1D2D3D4 FF"}},
    {kFollowsRefusal,
     [](Outputs o) {
         return TirelRsaWithPath2(o.talker, kName, 2, 0xA005, 2, 1, kSecond, 3, 5, 6, 0x0401, kData, 4,
                                  kSecret, 2, o.sw);
     },
     {"80360100 000028 8A024142 8B020401 890302A005 8E03C1C2C3 8F8113 80140506 00000C 9A8104D1D2D3D4 "
      "9E81020102"}},
    {kFollowsRefusal,
     [](Outputs o) { return TirelVAndEVerify(o.talker, kName, 2, 0x1112, 5, 3, kData, 4, o.sw); },
     {"80360000 000016 8A024142 8B021112 8F810B 00203085 000004D1D2D3D4"}},
    {kFollowsRefusal,
     [](Outputs o) {
         return TirelVAndEClearSecurityStatus(o.talker, kName, 2, 0xA005, 2, 1, kSecond, 3, 5, kData, 4,
                                              o.sw);
     },
     {"80360100 00001C 8A024142 890302A005 8E03C1C2C3 8F810B 80280500 000004D1D2D3D4"}},
    {kPlain,
     [](Outputs o) { return TirelGenKeyPair(o.talker, 8, 0x1113, 0x0402, o.sw); },
     {"80460108 000004 1113 0402"}},
    {kReturnsData,
     [](Outputs o) { return TirelGetRsaKeyData(o.talker, 0x91, 0x1113, o.reply, o.length, o.sw); },
     {"00A4020C 000002 1113", "80140291 000000"}},
    {kReturnsData,
     [](Outputs o) { return TirelGetBiometricKeyData(o.talker, 0x82, 0x1122, 3, o.reply, o.length, o.sw); },
     {"00A4020C 000002 1122", "80143082 000000"}},
    {kReturnsData,
     [](Outputs o) { return TirelDes(o.talker, 1, 0, kSecret, 8, o.reply, o.length, o.sw); },
     {"80160100 000008 0102030405060708 0000"}},
    {kReturnsData,
     [](Outputs o) { return TirelAes(o.talker, 0, 1, kSecret, 16, o.reply, o.length, o.sw); },
     {"80160001 000010 0102030405060708090A0B0C0D0E0F10 0000"}},
    {kReturnsData,
     [](Outputs o) {
         return TirelHashWithAlgorithm(o.talker, 1, 0, 0x80, kData, 4, o.reply, o.length, o.sw);
     },
     {"80120180 000004 D1D2D3D4 0014"}},
    {kPlain,
     [](Outputs o) { return TirelSetKeyAttributes(o.talker, 0x8B, 0x10207, o.sw); },
     {"80340100 000004 8B020207"}},
    {kPlain,
     [](Outputs o) { return TirelLoadEncryptedKey(o.talker, 2, 0x1114, 6, 0x81, kData, 4, o.sw); },
     {"80240681 000008 00021114 D1D2D3D4"}},
    {kPlain,
     [](Outputs o) { return TirelDeleteBiometricFinger(o.talker, 1, 2, kName, 2, o.sw); },
     {"00242181 00000F 8F02410D EA8108 8481024142 818100"}},
    {kPlain,
     [](Outputs o) {
         return TirelVerifyWithTicket(o.talker, 1, 4, 3, 0x1122, 2, kData, 4, kSecret, 8, kSecond, 3, o.sw);
     },
     {"00202684 00001C 00031122 818104D1D2D3D4 9181080102030405060708 908103C1C2C3"}},
    {kPlain,
     [](Outputs o) { return TirelCreateEF(o.talker, 3, 0xF000, 704, 22, Rules(kEF).get(), o.sw); },
     {"00E00300 000010 85810D F000 0016 0020 80810110 908100"}},
    {kPlain,
     [](Outputs o) { return TirelCreateDO(o.talker, 0x10, 0x1000, 100, Rules(kDO).get(), o.sw); },
     {"00E01000 000010 85810D 1000 0000 0064 80810110 908100"}},
    {kPlain,
     [](Outputs o) { return TirelCreateDFJicsap(o.talker, kName, 2, 0x8000, Rules(kDF).get(), o.sw); },
     {"00E03800 00001C 858119 8000 41420000000000000000000000000000 80810110 908100"}},
    {kPlain,
     [](Outputs o) { return TirelCreatePIN(o.talker, 0x1112, 10, kData, 4, nullptr, o.sw); },
     {"00E00800 000012 85810F 111200040A000002 818104D1D2D3D4"}},
    {kPlain,
     [](Outputs o) { return TirelCreatePIN2(o.talker, 0x1112, 10, kData, 4, Rules(kKey).get(), o.sw); },
     {"00E00800 000019 858116 111200040A00000A 818104D1D2D3D4 80810110 908100"}},
    {kPlain,
     [](Outputs o) { return TirelCreateDESKey(o.talker, 0x0401, 10, 1, 0xC0, kSecret, 8, nullptr, o.sw); },
     {"00E00800 000016 858113 040100080A04C001 8281080102030405060708"}},
    {kPlain,
     [](Outputs o) { return TirelCreateAESKey(o.talker, 0x0401, 10, 1, 0xC0, kSecret, 16, nullptr, o.sw); },
     {"00E00800 00001E 85811B 040100100AC2C001 8281100102030405060708090A0B0C0D0E0F10"}},
    {kPlain,
     [](Outputs o) {
         return TirelCreatePublicRSAKey(o.talker, 0x0401, 1024, 10, 0x68, 1, kSecond, 3, kData, 4, nullptr,
                                        o.sw);
     },
     {"00E00800 00001B 858118 040104000AC06801 C1810D 908103C1C2C3 918104D1D2D3D4"}},
    {kPlain,
     [](Outputs o) {
         return TirelCreatePrivateRSAKey(o.talker, 2, 0x0401, 1024, 10, 0x68, 4, kSecond, 3, kData, 4,
                                         nullptr, o.sw);
     },
     {"00E00800 00001B 858118 040104000AC06804 C1810D 928103C1C2C3 918104D1D2D3D4"}},
    {kPlain,
     [](Outputs o) {
         return TirelCreateBiometricKey(o.talker, 0x1122, 10, 2, kName, 2, kData, 4, kSecond, 3, nullptr,
                                        o.sw);
     },
     {"00E00800 000016 858113 112200000AEA0002 EA8108 8481024142 818100", "00A4020C 000002 1122",
      "00240180 000019 8F02B301 EA8112 8481024142 818104D1D2D3D4 828103C1C2C3"}},
    {kPlain,
     [](Outputs o) { return TirelManageAttrib(o.talker, Rules(kEF).get(), o.sw); },
     {"808A02AB 000007 80810110 908100"}},
    {kPlain,
     [](Outputs o) { return TirelManageAttrib(o.talker, Rules(kDF).get(), o.sw); },
     {"808A04AB 000007 80810110 908100"}},
    {kPlain,
     [](Outputs o) { return TirelManageAttrib(o.talker, Rules(kKey).get(), o.sw); },
     {"808A02AB 000007 80810110 908100"}},
    {kPlain,
     [](Outputs o) { return TirelManageAttrib(o.talker, Rules(kDO).get(), o.sw); },
     {"808A02AB 000007 80810110 908100"}},
    {kPlain,
     [](Outputs o) { return TirelSelectEF(o.talker, 0x1112, nullptr, o.sw); },
     {"00A4020C 000002 1112"}},
    {kPlain,
     [](Outputs o) { return TirelSelectDF(o.talker, 1, 0x3F00, nullptr, o.sw); },
     {"00A4010C 000002 3F00"}},
    {kPlain,
     [](Outputs o) { return TirelSelectDFEx(o.talker, 1, 0x3F00, nullptr, o.sw); },
     {"00A4010C 000002 3F00"}},
    {kPlain,
     [](Outputs o) { return TirelSelectDFByName(o.talker, 2, kName, 2, nullptr, o.sw); },
     {"00A4040E 000002 4142"}},
    {kPlain,
     [](Outputs o) { return TirelSelectDFByNameEx(o.talker, 0, nullptr, 2, nullptr, o.sw); },
     {"00A4040C"}},
};

class FlatFrame : public Connected<sim::ScriptedCard> {
protected:
    static constexpr u32 kCapacity = 0x40;

    template <class Check>
    void ForEach(Check check, int traits = kPlain) {
        for (const Function& function : kFunctions) {
            if ((function.traits & traits) == traits) {
                SCOPED_TRACE(function.commands.back());
                StartAfresh();
                check(function);
            }
        }
    }

    void StartAfresh() {
        card.Clear();
        reply.assign(kCapacity, 0xEE);
        length = kCapacity;
        sw = kUnwritten;
    }

    TirelResult Call(const Function& function) { return function.call({talker, reply.data(), &length, &sw}); }

    void ExpectNothingWritten(u16 expectedSw = kUnwritten) {
        EXPECT_EQ(sw, expectedSw);
        EXPECT_EQ(length, kCapacity);
        EXPECT_EQ(reply, Bytes(kCapacity, 0xEE));
    }

    void ExpectAllToFail(TirelResult expected) {
        ForEach([&](const Function& function) {
            EXPECT_EQ(Call(function), expected);
            ExpectNothingWritten();
            EXPECT_TRUE(card.Commands().empty());
        });
    }

    Bytes reply;
    u32 length = 0;
};

TEST_F(FlatFrame, EachFunctionSendsItsCommands) {
    ForEach([&](const Function& function) {
        EXPECT_EQ(Call(function), kOk);
        EXPECT_EQ(sw, 0x9000);
        ASSERT_EQ(card.Commands().size(), function.commands.size());
        for (std::size_t i = 0; i < function.commands.size(); ++i) {
            EXPECT_EQ(ToHex(card.Commands()[i]), ToHex(Hex(function.commands[i])));
        }
        EXPECT_EQ(length, (function.traits & kReturnsData) != 0 ? 0 : kCapacity);
    });
}

TEST_F(FlatFrame, NoTalkerComesBeforeMissingOutputs) {
    ForEach([&](const Function& function) {
        EXPECT_EQ(function.call({}), TirelResult::NoTalker);
        EXPECT_EQ(function.call({talker, reply.data(), &length, nullptr}), TirelResult::InvalidParameters);
        if ((function.traits & kReturnsData) != 0) {
            EXPECT_EQ(function.call({talker, nullptr, &length, &sw}), TirelResult::InvalidParameters);
            EXPECT_EQ(function.call({talker, reply.data(), nullptr, &sw}), TirelResult::InvalidParameters);
        }
        ExpectNothingWritten();
        EXPECT_TRUE(card.Commands().empty());
    });
}

TEST_F(FlatFrame, NoConnection) {
    ASSERT_EQ(TirelDisconnect(talker), kOk);
    ExpectAllToFail(TirelResult::ReaderNotOpen);
}

TEST_F(FlatFrame, StoppedServiceIsAFailedExchangeUntilTheTalkerIsTold) {
    reader.StopService();
    ExpectAllToFail(TirelResult::NotExchanged);
    ASSERT_EQ(TirelMarkServiceDown(talker), kOk);
    ExpectAllToFail(TirelResult::Failure);
}

TEST_F(FlatFrame, FailedExchangeOrMissingStatusAtAnyCommandEndsTheCall) {
    ForEach([&](const Function& function) {
        for (std::size_t accepted = 0; accepted < function.commands.size(); ++accepted) {
            for (const TirelResult expected : {TirelResult::NotExchanged, TirelResult::NoStatusAvailable}) {
                StartAfresh();
                for (std::size_t i = 0; i < accepted; ++i) {
                    card.Answer(Hex("9000"));
                }
                if (expected == TirelResult::NotExchanged) {
                    card.Suffer(sim::Outcome::Failed);
                } else {
                    card.Answer(Hex("90"));
                }
                EXPECT_EQ(Call(function), expected);
                EXPECT_EQ(card.Commands().size(), accepted + 1);
                // A read of key data has stored the word of its SELECT by then.
                ExpectNothingWritten(accepted > 0 && (function.traits & kReturnsData) != 0 ? 0x9000
                                                                                           : kUnwritten);
            }
        }
    });
}

TEST_F(FlatFrame, RefusalIsNoFailureAndOnlyEnvelopesFollowItUp) {
    ForEach([&](const Function& function) {
        card.Answer(Hex("6982"));
        card.Answer(Hex("AA 6D00"));
        EXPECT_EQ(Call(function), kOk);
        EXPECT_EQ(sw, 0x6982);
        const bool followed = (function.traits & kFollowsRefusal) != 0;
        ASSERT_EQ(card.Commands().size(), followed ? 2U : 1U);
        if (followed) {
            EXPECT_EQ(ToHex(card.Commands()[1]), "80 00 00 00");
        }
        const bool readItself = (function.traits & kReturnsData) != 0 && function.commands.size() == 1;
        EXPECT_EQ(length, readItself ? 0 : kCapacity);
    });
}

TEST_F(FlatFrame, FailedFollowUpKeepsTheEnvelopesWord) {
    ForEach(
        [&](const Function& function) {
            card.Answer(Hex("AA 63C2"));
            card.Suffer(sim::Outcome::Failed);
            EXPECT_EQ(Call(function), TirelResult::NotExchanged);
            ExpectNothingWritten(0x63C2);
        },
        kFollowsRefusal);
}

TEST_F(FlatFrame, ReplyFillsTheBufferAndNoMore) {
    card.SetResponder([](ByteView) { return Hex("01020304 9000"); });
    ForEach(
        [&](const Function& function) {
            length = 3;
            EXPECT_EQ(Call(function), TirelResult::ReplyBufferTooSmall);
            EXPECT_EQ(sw, 0x9000);
            EXPECT_EQ(length, 3U);
            EXPECT_EQ(ToHex(ByteView{reply}.first(5)), "01 02 03 EE EE");

            for (const u32 capacity : {4, 5}) {
                length = capacity;
                EXPECT_EQ(Call(function), kOk);
                EXPECT_EQ(length, 4U);
                EXPECT_EQ(ToHex(ByteView{reply}.first(5)), "01 02 03 04 EE");
            }
        },
        kReturnsData);
}

TEST_F(FlatFrame, ChallengeAsksForTheLowByteOfTheCapacity) {
    reply.resize(256);
    length = 256;
    EXPECT_EQ(TirelGetChallenge(talker, reply.data(), &length, &sw), kOk);
    EXPECT_EQ(ToHex(card.Commands().at(0)), "00 84 00 00 00 00 00");
    length = 0;
    EXPECT_EQ(TirelGetChallenge(talker, reply.data(), &length, &sw), TirelResult::InvalidParameters);
}

TEST_F(FlatFrame, BadArgumentsSendNothing) {
    StartAfresh();
    const Bytes big(0x10008, 0x55);
    const u8* const some = big.data();
    const Object attribute = Always();
    const auto expectAll = [](TirelResult expected, std::initializer_list<TirelResult> results) {
        int index = 0;
        for (const TirelResult result : results) {
            EXPECT_EQ(result, expected) << "call " << index;
            ++index;
        }
    };

    // clang-format off
    expectAll(TirelResult::InvalidParameters, {
        // Handles of the wrong kind.
        TirelCreateEF(talker, 1, 0x0401, 8, 0, attribute.get(), &sw),
        TirelCreateEF(talker, 1, 0x0401, 8, 0, Rules(kDO).get(), &sw),
        TirelCreateDO(talker, 0x10, 0x0401, 8, Rules(kEF).get(), &sw),
        TirelCreateDFJicsap(talker, kName, 2, 0, Rules(kKey).get(), &sw),
        TirelCreatePIN(talker, 0x0401, 3, some, 4, Rules(kDF).get(), &sw),
        TirelManageAttrib(talker, attribute.get(), &sw),
        TirelManageAttrib(talker, nullptr, &sw),
        // A length without its bytes.
        TirelDeleteBiometricFinger(talker, 0, 1, nullptr, 4, &sw),
        TirelVerifyWithTicket(talker, 0, 0, 0, 0x2222, 0, nullptr, 4, some, 128, some, 3, &sw),
        TirelVerifyWithTicket(talker, 1, 0, 0, 0x1122, 0, nullptr, 4, some, 128, some, 3, &sw),
        TirelCreatePublicRSAKey(talker, 0x0401, 1024, 0, 0, 0, nullptr, 3, some, 128, nullptr, &sw),
        TirelCreatePublicRSAKey(talker, 0x0401, 1024, 0, 0, 0, some, 3, nullptr, 128, nullptr, &sw),
        TirelCreatePrivateRSAKey(talker, 0, 0x0401, 1024, 0, 0, 4, some, 3, nullptr, 128, nullptr, &sw),
        TirelCreatePrivateRSAKey(talker, 2, 0x0401, 1024, 0, 0, 4, nullptr, 128, some, 128, nullptr, &sw),
        TirelCreateBiometricKey(talker, 0x1122, 0, 2, nullptr, 2, some, 4, some, 4, nullptr, &sw),
        TirelCreateBiometricKey(talker, 0x1122, 0, 2, kName, 2, some, 4, nullptr, 4, nullptr, &sw),
        // Lengths out of bounds.
        TirelCreateEF(talker, 3, 0x0401, 8, 0, nullptr, &sw),
        TirelCreateDFJicsap(talker, some, 17, 0, nullptr, &sw),
        TirelCreatePIN(talker, 0x0401, 3, some, 2, nullptr, &sw),
        TirelCreatePIN(talker, 0x0401, 3, some, 0x10008, nullptr, &sw),
        TirelChangePIN(talker, 0, some, 17, &sw),
        TirelChangeDESKey(talker, 0, some, 7, &sw),
        TirelVerifyWithTicket(talker, 0, 0, 0, 0x2222, 0, some, 17, some, 128, some, 3, &sw),
        TirelVerifyWithTicket(talker, 1, 0, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, &sw),
        TirelVAndEVerify(talker, some, 256, 0x1112, 0, 0, some, 4, &sw),
        TirelVAndEClearSecurityStatus(talker, kName, 2, 0x1112, 0, 0, some, 256, 1, some, 4, &sw),
    });
    expectAll(TirelResult::MissingParameters, {
        TirelChangePIN(talker, 0, some, 0, &sw),
        TirelCreateAESKey(talker, 0x0401, 0, 0, 0, nullptr, 16, nullptr, &sw),
        TirelDes(talker, 0, 0, nullptr, 8, reply.data(), &length, &sw),
    });
    // clang-format on
    EXPECT_EQ(TirelUnlockKey(talker, 32, &sw), TirelResult::KeyIDOutOfRange);
    EXPECT_EQ(TirelPutData(talker, 0x02C0, some, 594, &sw), TirelResult::Failure);
    ExpectNothingWritten();
    EXPECT_TRUE(card.Commands().empty());
}

TEST_F(FlatFrame, CardThatNamesNoUsablePieceSizeEndsACipherCall) {
    StartAfresh();
    const Bytes input(512);
    card.Answer(Hex("97020000 9000"));
    EXPECT_EQ(TirelDes(talker, 0, 0, input.data(), 512, reply.data(), &length, &sw), TirelResult::Failure);
    EXPECT_EQ(card.Commands().size(), 1U);
}

}  // namespace
}  // namespace valcora::test
