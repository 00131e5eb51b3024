/*
 * Checks what the card API concludes from a card's answers: its capabilities, PIN rules and
 * history, free memory, and how a user is to be verified. The first tests hand byte lists straight
 * to the parser or the rule check. The others queue replies with Script, make a call and compare
 * its result, sometimes with the commands sent. Replies are used up in order, so each list mirrors
 * the order in which the API asks.
 */
#include "cardapi/pin_policy.h"
#include "cardapi/verification_type.h"
#include "tests/cardapi/commands/scripted_api.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

using Queries = ScriptedApi;

TEST(Capabilities, ItemsThatAreCutOrTooShortCountAsAbsent) {
    struct Case {
        const char* list;
        // Both come from tag 91, least significant byte first: the tail is its last four bytes,
        // the head the four before them. Nine bytes thus still give both, and seven give a tail
        // and no head.
        std::optional<u32> head, tail;
        // RSA sizes are stored in bytes: A0 with 60 gives 0x60 * 8 = 768 bits. The empty list
        // shows the defaults.
        u32 minBits, maxBits, secondMaxBits, updateSize;
    };
    // Of two A0 items the first counts. In the last row tag 91 claims eight bytes and seven
    // follow; the 96 02 01 00 among them must not be taken for an item.
    const Case cases[] = {
        {"", {}, {}, 512, 1024, 1024, 128},
        {"91 08 11 22 33 44 55 66 77 88 98 02 01 00", 0x44332211, 0x88776655, 512, 1024, 1024, 256},
        {"91 09 00 11 22 33 44 55 66 77 88", 0x44332211, 0x88776655, 512, 1024, 1024, 128},
        {"A0 01 80 96 02 02 00 95 02 00 C0 91 04 01 02 03 04", {}, 0x04030201, 1024, 2048, 1536, 128},
        {"91 07 00 00 00 01 02 03 04", {}, 0x04030201, 512, 1024, 1024, 128},
        {"A0 00 96 01 01 98 00 91 03 01 02 03 95 02 01 00", {}, {}, 512, 1024, 2048, 128},
        {"A0 01 60 A0 01 80 96", {}, {}, 768, 1024, 1024, 128},
        {"A0 01 80 91 08 96 02 01 00 00 00 00", {}, {}, 1024, 1024, 1024, 128},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.list);
        const CardCapabilities capabilities{Hex(row.list)};
        EXPECT_EQ(capabilities.Head(), row.head);
        EXPECT_EQ(capabilities.Tail(), row.tail);
        EXPECT_EQ(capabilities.MinRsaBits(), row.minBits);
        EXPECT_EQ(capabilities.MaxRsaBits(), row.maxBits);
        EXPECT_EQ(capabilities.SecondMaxRsaBits(), row.secondMaxBits);
        EXPECT_EQ(capabilities.MaxAttributeUpdateSize(), row.updateSize);
    }
}

// A record may stop early, and rules it does not reach are not applied: 00 04 sets no longest
// length, and abaca breaks the occurrence limit only once the run byte is stored too.
TEST(PinQuality, RulesAreAppliedAsStored) {
    struct Case {
        // Zero sets no limit on occurrences or runs. Only rising neighbours make a run, so abc4321
        // passes a limit of 3 that 1234 fails. Separate runs add up: ab passes a limit of 1, 12-45
        // does not.
        const char *rules, *pin, *outcome;
    };
    // Unused, shortest, longest, letters, letters or digits, upper, lower, digits, others, history,
    // occurrences, run.
    const Case cases[] = {
        {"", "", "ckeOK"},
        {"00 04", "123", "ckePinLenRange"},
        {"00 04", "12345678901234567", "ckeOK"},
        {"00 04 08 04 00 00 00 00 00", "123", "ckePinLenRange"},
        {"00 04 08 04 00 00 00 00 00", "abcdefghi", "ckePinLenRange"},
        {"00 04 08 04 00 00 00 00 00", "aZzA", "ckeOK"},
        {"00 04 08 04 00 00 00 00 00", "aZz@[`{1", "ckePinInvalid"},
        {"00 00 10 00 00 01 01 01 01", "Aa0\xE4", "ckeOK"},
        {"00 00 10 00 00 01 01 01 01", "aa0-", "ckePinInvalid"},
        {"00 00 10 00 00 01 01 01 01", "AA0-", "ckePinInvalid"},
        {"00 00 10 00 00 01 01 01 01", "Aa/:", "ckePinInvalid"},
        {"00 00 10 00 00 01 01 01 01", "Aa09", "ckePinInvalid"},
        {"00 00 10 00 09 00 00 00 00", "----", "ckeOK"},
        {"00 00 10 00 00 00 00 00 00 00 02 00", "abab1234", "ckeOK"},
        {"00 00 10 00 00 00 00 00 00 00 02 00", "abaca", "ckePinInvalid"},
        {"00 00 10 00 00 00 00 00 00 00 02", "abaca", "ckeOK"},
        {"00 00 10 00 00 00 00 00 00 00 00 03", "1234", "ckePinInvalid"},
        {"00 00 10 00 00 00 00 00 00 00 00 03", "abc4321", "ckeOK"},
        {"00 00 10 00 00 00 00 00 00 00 00 02", "abc", "ckePinInvalid"},
        {"00 00 10 00 00 00 00 00 00 00 00 01", "ab", "ckeOK"},
        {"00 00 10 00 00 00 00 00 00 00 00 04", "1235678", "ckePinInvalid"},
        {"00 00 10 00 00 00 00 00 00 00 00 05", "1235678", "ckeOK"},
        {"00 00 10 00 00 00 00 00 00 00 00 01", "12-45", "ckePinInvalid"},
        {"00 00 10 00 00 00 00 00 00 00 00 02", "12-45", "ckeOK"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(OutcomeOf([&] { CheckPinQuality(Hex(row.rules), ViewOf(row.pin)); }), row.outcome)
            << row.rules << " for " << row.pin;
    }
}

// A PIN that passes shows the rules to be met; a card holds PINs of 3 to 16 bytes.
TEST(PinQuality, RulesThatNoPinMeetsAreKnown) {
    // The counts add up against the longest length: four letters and four digits fit in 8 bytes,
    // not in 7. With one occurrence allowed, ten digit values cannot fill 11 places.
    struct Case {
        const char *rules, *passing;  // Null where no PIN passes.
    };
    // Unused, shortest, longest, letters, letters or digits, upper, lower, digits, others, history,
    // occurrences, run.
    const Case cases[] = {
        {"", "abc"},
        {"00 04", "abcdefghijklmnop"},
        {"00 08 08", "abcdefgh"},
        {"00 09 08", nullptr},
        {"00 00 03", "abc"},
        {"00 00 02", nullptr},
        {"00 11 FF", nullptr},
        {"00 00 08 04 00 00 00 04", "abcd1234"},
        {"00 00 07 04 00 00 00 04", nullptr},
        {"00 00 06 04 00 02 02 02", "ABcd12"},
        {"00 00 06 00 00 03 03 01", nullptr},
        {"00 00 04 00 10 00 00 00 00", "----"},
        {"00 00 06 00 07 00 00 00 00", "abcdef"},
        {"00 00 04 00 00 00 00 00 05", nullptr},
        {"00 00 10 00 00 00 00 0A 00 00 01 01", "9876543210"},
        {"00 00 10 00 00 00 00 0B 00 00 01 00", nullptr},
        {"00 00 10 00 00 00 00 0B 00 00 02 00", "00112233445"},
        {"00 00 10 00 00 00 00 10 00 00 00 00", "0000000000000000"},
        {"00 00 10 00 00 00 00 0B 00 00 01", "00000000000"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(SomePinMeets(Hex(row.rules)), row.passing != nullptr) << row.rules;
        // The check itself must accept the example, which backs a true answer; rows with null rest
        // on SomePinMeets alone.
        if (row.passing != nullptr) {
            EXPECT_EQ(OutcomeOf([&] { CheckPinQuality(Hex(row.rules), ViewOf(row.passing)); }), "ckeOK")
                << row.rules;
        }
    }
}

TEST_F(Queries, AnEndlessHistoryIsReadToRecord255) {
    Script({kOk, kOk});
    // Every read succeeds with 20 zero bytes, so neither a match nor an error ends the history.
    // Only the limit of 255 records does, after two earlier commands.
    card.SetResponder([](ByteView) { return Hex(ToHex(Bytes(20)) + kOk); });
    api.CheckUserPinPolicy(ViewOf("1234").data(), 4);
    EXPECT_EQ(Sent().size(), 2U + 255);
}

// The SHA-1 of "000050" ends in a zero byte, which an empty buffer holds too.
TEST_F(Queries, OnlyAWholeHistoryRecordMatches) {
    const std::string digest = "81 74 35 5A BE 8B C8 AC BE 7A 95 59 E1 B1 03 E3 FB C4 AB 00";
    // Drops the last byte and the space before it, leaving 19 bytes. A comparison that ignored the
    // length would find the missing zero in a cleared buffer.
    const std::string cut = digest.substr(0, digest.size() - 3);
    const auto check = [&](const Texts& history) {
        Script({"6A 82", "6A 82"});
        for (const std::string& record : history) {
            card.Answer(Hex(record + kOk));
        }
        card.Answer(Hex("6A 83"));
        return OutcomeOf([&] { api.CheckUserPinPolicy(ViewOf("000050").data(), 6); });
    };
    EXPECT_EQ(check({cut}), "ckeOK");
    EXPECT_EQ(check({cut, digest}), "ckePinInvalid");
    // The match in the second record ends the search, so the queued 6A 83 is not fetched.
    EXPECT_EQ(Sent().size(), 2U + 2);
}

TEST_F(Queries, FreeMemoryFallsBackFromTheQuotaToTheCardsFigures) {
    // The top bit of the figures marks a quota, and the last two bytes are then the free amount:
    // 80 00 40 00 gives 0x4000, while 00 00 40 00 sends the API on to the card's own figures.
    const auto folder = [](const std::string& figures) { return "6F 09 82 01 38 85 04 " + figures + kOk; };

    Script({folder("80 00 40 00")});
    EXPECT_EQ(api.GetFreeMemory(), 0x4000U);
    Script({folder("00 00 40 00"), kOk, "00 01 20 00 90 00"});
    EXPECT_EQ(api.GetFreeMemory(), 0x12000U);
    Script({"6A 82", kOk, "6A 88", "FF FE 90 00"});
    EXPECT_EQ(api.GetFreeMemory(), 0xFFFEU);
    EXPECT_EQ(Sent(4), (Texts{"00 A4 04 00", "00 A4 00 0C", "00 CA 01 1C", "00 CA 01 11"}));
    Script({"6A 82", kOk, "6A 88", "6A 88"});
    EXPECT_CK(api.GetFreeMemory(), ckeDeviceError);

    // The smaller figure wins: the card reports 0x5000, so a quota of 0x4000 lowers it and one of
    // 0x6000 does not.
    const std::pair<const char*, u32> cases[] = {
        {"80 00 40 00", 0x4000}, {"80 00 60 00", 0x5000}, {"00 00 00 01", 0x5000}};
    for (const auto& [figures, expected] : cases) {
        Script({kOk, "50 00 90 00", folder(figures)});
        EXPECT_EQ(api.GetFreeMemoryMin(), expected) << figures;
    }
}

TEST_F(Queries, FingerprintsNeedTheCapabilityAndMayBeSwitchedOff) {
    // These bytes make the head 0x00040000, the one bit needed. The list with FB further down sets
    // all the others and must still fail.
    const std::string capable = "91 08 00 00 04 00 00 00 00 00 90 00";
    // A first byte of 02 switches fingerprints off, even alone; a refused request leaves them on.
    const std::pair<const char*, bool> switches[] = {
        {"00 03 90 00", true}, {"02 01 90 00", false}, {"02 90 00", false}, {"6A 88", true}};
    for (const auto& [reply, supported] : switches) {
        Script({kOk, capable, kOk, reply});
        EXPECT_EQ(api.IsBiometricSupported(), supported) << reply;
    }
    Script({kOk, "91 08 FF FF FB FF FF FF FF FF 90 00", kOk, "00 03 90 00"});
    EXPECT_FALSE(api.IsBiometricSupported());
    Script({kOk, "6A 88"});
    EXPECT_CK(api.IsBiometricSupported(), ckeDeviceError);
}

TEST_F(Queries, TheAuthenticationModeIsPinUnlessTheCardSaysOtherwise) {
    // The mode is the seventh byte. An answer of six bytes, a refusal or a mode of 7 ends in 1.
    const std::pair<Texts, int> cases[] = {
        {{kOk, "00 00 0A 00 0F 00 05 90 00"}, 5},
        {{"6A 82", kOk, "00 00 0A 00 0F 00 02 90 00"}, 2},
        {{kOk, "00 00 0A 00 0F 00 07 90 00"}, 1},
        {{kOk, "04 04 04 04 04 04 90 00"}, 1},
        {{"6A 82", kOk, "6A 88"}, 1},
    };
    for (const auto& [replies, mode] : cases) {
        Script(replies);
        EXPECT_EQ(api.GetAuthMode(), mode);
    }
}

TEST_F(Queries, TheProbeAsksTheModeThenTheSettingThenTheCardsPreference) {
    struct Case {
        std::string mode;
        u32 setting;
        std::string stored;
        int type;
    };
    // Mode 3 settles the type whatever the setting is. Under mode 4 a setting of 5 wins; with 7 or
    // 16 the card's byte decides, and 02, no byte or a failed status gives 4.
    const Case cases[] = {
        {"03", 1, "01 90 00", 3},  {"04", 5, "01 90 00", 5},  {"04", 16, "03 90 00", 3},
        {"04", 7, "01 90 00", 1},  {"04", 16, "02 90 00", 4}, {"04", 16, "90 00", 4},
        {"04", 16, "01 6F 00", 4},
    };
    for (const Case& row : cases) {
        MachineSettings().SetDword("verificationType", row.setting);
        Script({kOk, "00 00 0A 00 0F 00" + row.mode + kOk, row.stored});
        u8 type = 0;
        ProbeVerificationType(reader.Name().c_str(), &type, false);
        EXPECT_EQ(type, row.type) << row.mode << " " << row.setting << " " << row.stored;
    }
    // Each probe must open one transaction, close it, and leave no connection but the fixture's.
    EXPECT_EQ(reader.CallCount(sim::Call::BeginTransaction), std::size(cases));
    EXPECT_EQ(reader.TransactionDepth(), 0U);
    EXPECT_EQ(reader.ConnectionCount(), 1U);

    u8 type = 0;
    reader.Remove();
    EXPECT_CK(ProbeVerificationType(reader.Name().c_str(), &type, false), ckeFunctionFailed);
    EXPECT_EQ(reader.ContextCount(), 1U);
}

}  // namespace
}  // namespace valcora::test
