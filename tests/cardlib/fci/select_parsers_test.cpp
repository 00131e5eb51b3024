#include "cardlib/fci/select_parsers.h"

#include <gtest/gtest.h>

#include <optional>

#include "cardlib/commands/select_commands.h"
#include "cardlib/flat/reader.h"
#include "sim/reader/reader.h"
#include "sim/reader/scripted_card.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

using namespace TirelLib;

Bytes Wrapped(u8 tag, const std::string& value) {
    Bytes object = Hex(value);
    object.insert(object.begin(), {tag, 0x81, static_cast<u8>(object.size())});
    return object;
}

Bytes Fci(const std::string& objects) {
    return Wrapped(0x6F, objects);
}

std::string Rules(const std::string& rule, int count = 1) {
    std::string rules;
    for (int i = 0; i < count; ++i) {
        rules += rule;
    }
    return ToHex(Wrapped(0x86, rules));
}

// "OR 1 2": the type of an expression and its key numbers.
std::string Describe(u8 type, ByteView keyMap) {
    std::string text = std::array{"", "OR", "AND"}.at(type);
    for (std::size_t key = 0; key < 256; ++key) {
        if ((keyMap[31 - key / 8] >> (key % 8) & 1) != 0) {
            text += " " + std::to_string(key);
        }
    }
    return text;
}

const std::string kEFObjects =
    "80 02 0040  81 02 0060  82 04 02 41 0020  83 02 1001  8A 01 05  C0 02 1122"
    "A5 0B 1234 5678 9ABC 04 05 06 07 08" +
    Rules("80 01 01 90 00  80 01 02 A1 08 A0 02 01 02 AF 02 03 04 B4 00 94 01 02");

const std::string kDFObjects =
    "85 04 0001 0040  80 02 0100  81 02 0200  82 01 38  83 02 3F00  84 03 41 00 42  8A 01 07"
    "A5 06 0102 0304 0506" +
    Rules("80 01 40 97 00");

class SelectParsers : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TirelCreateTalker(m_reader.Name().c_str(), &m_talker), TirelResult::Ok);
        ASSERT_EQ(TirelConnect(m_talker, kProtocolT1, true), TirelResult::Ok);
    }
    void TearDown() override { TirelDestroyTalker(m_talker); }

    // Under a warning, which must make no difference to the parsers.
    SmartPtr<IApdu> Answered(SmartPtr<IApdu> select, Bytes reply) {
        reply.insert(reply.end(), {0x62, 0x83});
        m_card.Answer(reply);
        EXPECT_EQ(select->Transmit(m_talker, nullptr, nullptr), 0U);
        return select;
    }
    SmartPtr<IApdu> SelectEF(const Bytes& reply) {
        return Answered(std::make_unique<SelectEFApdu>(u16{0x1001}, u8{0}), reply);
    }
    SmartPtr<IApdu> SelectDF(const Bytes& reply, u8 p1 = 0) {
        return Answered(std::make_unique<SelectDFApdu>(p1, u8{0}, Input{nullptr, 0}), reply);
    }

    // Nothing when the reply is refused; the caller's record must then be as it was.
    template <class Parser, class Result>
    static std::optional<Result> Parsed(const SmartPtr<IApdu>& select) {
        Result result{};
        const MutableByteView rules{reinterpret_cast<u8*>(result.rules), sizeof result.rules};
        std::fill(rules.begin(), rules.end(), u8{0xEE});
        result.dataSize = 0xEEEE;
        try {
            Parser{}.Parse(result, select);
            return result;
        } catch (const ApduResponseDataError&) {
            EXPECT_EQ(result.dataSize, 0xEEEE);
            EXPECT_EQ(result.ruleCount, 0U);
            EXPECT_EQ(Bytes(rules.begin(), rules.end()), Bytes(rules.size(), 0xEE));
            return std::nullopt;
        }
    }
    auto EF(const Bytes& reply) { return Parsed<SelectEFResponseParser, SelectEFResult>(SelectEF(reply)); }
    auto DF(const Bytes& reply) { return Parsed<SelectDFResponseParser, SelectDFResult>(SelectDF(reply)); }
    auto DFEx(const Bytes& reply) {
        return Parsed<SelectDFResponseParserEx, SelectDFResultEx>(SelectDF(reply));
    }

private:
    sim::ScriptedCard m_card;
    sim::Reader m_reader{m_card};
    TirelTalkerHandle m_talker = nullptr;
};

TEST_F(SelectParsers, ElementaryFileWithEveryObject) {
    const SelectEFResult file = EF(Fci(kEFObjects)).value();
    EXPECT_EQ(file.dataSize, 0x0040);
    EXPECT_EQ(file.totalSize, 0x0060);
    EXPECT_EQ(file.descriptor, 0x02);
    EXPECT_EQ(file.recordInfo, 0x0020);
    EXPECT_EQ(file.fileId, 0x1001);
    EXPECT_EQ(file.lifeCycle, 0x05);
    EXPECT_EQ(file.proprietary, 0x1234);
    EXPECT_EQ(file.hasProprietaryEx, 1);
    EXPECT_EQ(file.proprietaryExWord1, 0x5678);
    EXPECT_EQ(file.proprietaryExWord2, 0x9ABC);
    EXPECT_EQ(ToHex(file.proprietaryExBytes), "04 05 06 07 08");
    EXPECT_EQ(file.ruleCount, 2U);
    EXPECT_EQ(file.rules[1].accessMode, 0x02);
    EXPECT_EQ(file.rules[1].kind, 0x54);
    EXPECT_EQ(file.rules[2].accessMode, 0);
}

TEST_F(SelectParsers, ShortFormsLeaveZerosAndAbsentStringsSpaces) {
    const SelectEFResult brief = EF(Fci("A5 02 1234 82 01 01")).value();
    EXPECT_EQ(brief.proprietary, 0x1234);
    EXPECT_EQ(brief.hasProprietaryEx, 0);
    EXPECT_EQ(ToHex(brief.proprietaryExBytes), "00 00 00 00 00");
    EXPECT_EQ(brief.recordInfo, 0);

    // Neither the template's tag nor what follows it matters.
    const SelectEFResult bare = EF(Hex("62 02 82 00 FF")).value();
    EXPECT_EQ(bare.dataSize, 0);
    EXPECT_EQ(bare.descriptor, 0x20);
    EXPECT_EQ(bare.recordInfo, 0x2020);
    EXPECT_EQ(bare.lifeCycle, 0x20);
    EXPECT_EQ(bare.hasProprietaryEx, 1);
    EXPECT_EQ(ToHex(bare.proprietaryExBytes), "20 20 20 20 20");

    EXPECT_EQ(DF(Fci("82 01 38")).value().proprietary[2], 0x2020);
}

TEST_F(SelectParsers, DedicatedFileWithEveryObject) {
    const auto expectCommonFields = [](const SelectDFFields& file) {
        EXPECT_EQ(file.dataSize, 0x0100);
        EXPECT_EQ(file.totalSize, 0x0200);
        EXPECT_EQ(file.descriptor, 0x38);
        EXPECT_EQ(file.fileId, 0x3F00);
        EXPECT_EQ(ToHex(file.name), "41 00 42");
        EXPECT_EQ(std::to_array(file.proprietary), (std::array<u16, 3>{0x0102, 0x0304, 0x0506}));
        EXPECT_EQ(file.lifeCycle, 0x07);
        EXPECT_EQ(file.ruleCount, 1U);
        EXPECT_EQ(file.rules[0].accessMode, 0x40);
    };
    const SelectDFResult plain = DF(Fci(kDFObjects + "87 01 00")).value();
    expectCommonFields(plain);
    EXPECT_EQ(std::pair(plain.info85High, plain.info85Low), std::pair(u16{1}, u16{0x40}));

    const std::pair<const char*, std::pair<u32, u32>> cases[]{{"", {1, 0x40}},
                                                              {"87 08 00000002 00011000", {2, 0x11000}},
                                                              {"87 09 00000002 00011000 00", {1, 0x40}}};
    for (const auto& [info87, numbers] : cases) {
        const SelectDFResultEx extended = DFEx(Fci(kDFObjects + info87)).value();
        expectCommonFields(extended);
        EXPECT_EQ(std::pair(extended.ext1, extended.ext2), numbers) << info87;
    }
}

TEST_F(SelectParsers, NameHasOneToSixteenBytes) {
    const std::pair<std::size_t, std::size_t> cases[]{{0, 0}, {1, 1}, {16, 16}, {17, 0}};
    for (const auto& [sent, kept] : cases) {
        const std::string name = ToHex(Wrapped(0x84, ToHex(Bytes(sent, 'N'))));
        EXPECT_EQ(DF(Fci("82 01 38" + name)).value().name, Bytes(kept, 'N')) << sent;
    }
}

TEST_F(SelectParsers, ConditionsBecomeKindAndKeyMaps) {
    const struct {
        const char* conditions;
        u8 kind;
        const char* first = "";
        const char* second = "";
    } cases[]{
        {"", 0},
        {"90 00", 2},
        {"97 00 90 00", 1},
        {"A0 00", 3, "OR"},
        {"AF 04 01 09 FF 09  97 00  A0 01 02", 3, "AND 1 9 255"},
        {"A0 01 05  A1 08 A0 02 01 02 AF 02 03 04", 4, "OR 1 2", "AND 3 4"},
        {"A1 03 A0 01 07", 4, "OR 7", "OR 7"},
        {"A1 09 A0 01 07 A0 01 00 90 01 08", 4, "OR 7", "AND 8"},
        {"B4 00 94 01 02 94 01 01", 0x50},
        {"94 01 81", 0x20},
        {"94 00", 0x20},
        {"90 00 94 01 00", 0x62},
    };
    for (const auto& [conditions, kind, first, second] : cases) {
        const TirelAccessRule rule = EF(Fci(Rules(std::string{"80 01 03"} + conditions))).value().rules[0];
        EXPECT_EQ(rule.kind, kind) << conditions;
        EXPECT_EQ(Describe(rule.expr1Type, rule.keyMap1), first) << conditions;
        EXPECT_EQ(Describe(rule.expr2Type, rule.keyMap2), second) << conditions;
    }
}

TEST_F(SelectParsers, RulesFillTheRecordAndNoMore) {
    const std::string rule = "80 01 01 90 00";
    EXPECT_EQ(EF(Fci(Rules(rule, 5) + Rules(rule, 3))).value().ruleCount, 8U);
    EXPECT_FALSE(EF(Fci(Rules(rule, 9))));
    EXPECT_EQ(DF(Fci("82 01 38" + Rules(rule, 7))).value().ruleCount, 7U);
    EXPECT_FALSE(DF(Fci("82 01 38" + Rules(rule, 8))));
}

TEST_F(SelectParsers, RefuseObjectsOfTheWrongSize) {
    const std::string before = Rules("80 01 01 90 00");
    for (const char* objects : {"80 01 40 01 00 00", "A5 01 33", "A5 03 010203", "A5 0A 0102030405060708090A",
                                "82 02 0100", "82 03 010000", "86 05 80 01 01 A1 00"}) {
        EXPECT_FALSE(EF(Fci(before + objects))) << objects;
    }
    for (const char* objects :
         {"", "82 00", "82 02 3800", "82 01 38 A5 04 01020304 C0 00", "82 01 38 85 02 0001 C0 00"}) {
        EXPECT_FALSE(DF(Fci(before + objects))) << objects;
        EXPECT_FALSE(DFEx(Fci(before + objects))) << objects;
    }
    EXPECT_FALSE(DFEx(Fci(kDFObjects + "87 07 00000002 000010")));
}

TEST_F(SelectParsers, RefuseAnotherCommand) {
    const Bytes reply = Fci("82 01 38");
    SelectEFResult file{};
    SelectDFResult folder;
    SelectDFResultEx extended;
    EXPECT_THROW(SelectEFResponseParser{}.Parse(file, SelectDF(reply, 0x02)), ApduTypeMismatchError);
    EXPECT_THROW(SelectEFResponseParser{}.Parse(file, nullptr), ApduTypeMismatchError);
    EXPECT_THROW(SelectDFResponseParser{}.Parse(folder, SelectEF(reply)), ApduTypeMismatchError);
    EXPECT_THROW(SelectDFResponseParserEx{}.Parse(extended, SelectDF(reply, 0x02)), ApduTypeMismatchError);
}

TEST_F(SelectParsers, EveryTruncationIsRefusedUnlessItLeavesWholeObjects) {
    // Returns how many cuts parse once the template's length is corrected to match.
    const auto sweep = [](const std::string& objects, auto parse) {
        const Bytes whole = Fci(objects);
        for (std::size_t size = 0; size < whole.size(); ++size) {
            EXPECT_FALSE(parse(Hex(ToHex(ByteView{whole}.first(size))))) << size;
        }
        const Bytes value = Hex(objects);
        int parsed = 0;
        for (std::size_t size = 0; size < value.size(); ++size) {
            parsed += parse(Fci(ToHex(ByteView{value}.first(size)))) ? 1 : 0;
        }
        return parsed;
    };
    // One cut in front of each object; a DF needs its descriptor, the fourth.
    EXPECT_EQ(sweep(kEFObjects, [&](const Bytes& reply) { return EF(reply); }), 8);
    EXPECT_EQ(sweep(kDFObjects, [&](const Bytes& reply) { return DF(reply); }), 5);
    EXPECT_EQ(sweep(kDFObjects + "87 08 00000002 00001000", [&](const Bytes& reply) { return DFEx(reply); }),
              6);
}

}  // namespace
}  // namespace valcora::test
