#include "cardlib/secattr/access_conditions.h"

#include <gtest/gtest.h>

#include "cardlib/errors.h"
#include "cardlib/secattr/security_attributes.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

using OutOfRange = TLVBuffer::TLVBufferOutOfRangeError;

std::string Written(const AccessConditions& set) {
    ByteWriter out;
    set.Write(out);
    return ToHex(out.View());
}

void ReadInto(AccessConditions& set, const char* rules) {
    const Bytes bytes = Hex(rules);
    TLVReader in{bytes};
    EXPECT_EQ(set.Read(in, LengthOf(bytes)), bytes.size());
}

TEST(AccessConditions, KeepsRulesInCallOrderUntilCleared) {
    const AccessConditions::Attrib empty = std::make_unique<SecurityAttrib>();
    AccessConditionsEF set;
    set.SetDeleteAccess(empty);
    set.SetReadAccess(empty);
    set.SetReadAccess(empty);
    EXPECT_EQ(Written(set), "80 81 01 40 80 81 01 01 80 81 01 01");
    set.Clear();
    EXPECT_EQ(Written(set), "");
    set.SetUpdateAccess(empty);
    EXPECT_EQ(Written(set), "80 81 01 02");
}

TEST(AccessConditions, FailedAdditionLeavesLaterRulesTheirOwnMode) {
    AccessConditionsEF set;
    EXPECT_THROW(set.SetDeleteAccess(nullptr), TirelLib::InvalidParametersError);
    EXPECT_THROW(ReadInto(set, "80 01 02 A0 04 89 03 00 11"), OutOfRange);
    set.SetReadAccess(std::make_unique<SecurityAttrib>());
    EXPECT_EQ(Written(set), "80 81 01 01");
}

TEST(AccessConditions, ReadsItsOwnFormatAndWritesConditionsByKind) {
    AccessConditionsKey set;
    ReadInto(set, "80 01 82 94 00 B4 00 AF 81 05 89 03 81 11 22 A0 00 97 00 90 00  80 81 01 08");
    EXPECT_EQ(
        Written(set),
        "80 81 01 82 90 81 00 97 81 00 AF 81 05 89 03 81 11 22 A0 81 00 B4 81 00 94 81 01 01 80 81 01 08");
}

TEST(ExpressionObject, NeedsTwoLengthBytesFromItsFiftySecondKey) {
    ExpressionObject expression{false};
    for (u8 key = 0; key < 51; ++key) {
        expression.AddKey(key, 0x1112);
    }
    EXPECT_EQ(ToHex(Encode(expression)).substr(0, 23), "A0 81 FF 89 03 00 11 12");
    expression.AddKey(0, 0);
    EXPECT_EQ(ToHex(Encode(expression)).substr(0, 14), "A0 82 01 04 89");
    EXPECT_EQ(expression.GetSize(), 264U);
}

TEST(SecurityAttributes, ReadsTheCardsRulesTolerantly) {
    const std::pair<const char*, const char*> cases[]{
        {"86 00", ""},
        {"86 81 04 80 81 01 05", "80 81 01 05"},
        {"86 0A 80 01 01 90 00 80 01 02 97 00", "80 81 01 01 90 81 00 80 81 01 02 97 81 00"},
        {"86 0F 80 01 01 A1 03 AF 01 07 A0 03 01 02 03 90 00",
         "80 81 01 01 90 81 00 A0 81 03 01 02 03 A1 81 04 AF 81 01 07"},
        // Whatever opens a rule is its access mode.
        {"86 02 90 00", "90 81 01 00"},
        {"86 07 80 01 01 9F 20 01 02", "80 81 01 01 9F 20 81 01 02"},
        // Surplus value bytes are the next objects.
        {"86 05 80 02 05 90 00", "80 81 01 05 90 81 00"},
        {"86 07 80 01 05 90 01 00 00", "80 81 01 05 90 81 00 00 81 01 00"},
    };
    for (const auto& [input, rewritten] : cases) {
        const Bytes bytes = Hex(input);
        TLVReader in{bytes};
        SecurityAttributes attributes;
        EXPECT_EQ(attributes.Read(in, 0), bytes.size()) << input;
        EXPECT_EQ(ToHex(Encode(attributes)), rewritten);
        EXPECT_EQ(attributes.GetSize(), Hex(rewritten).size()) << input;
    }
}

TEST(SecurityAttributes, RefusesAnObjectThatOverrunsTheOneAroundIt) {
    for (const char* input : {"86 04 80 01 05 90 00", "86 05 80 01 05", "86 06 80 01 05 A0 02 01 02",
                              "86 09 80 01 05 A1 03 A0 02 01 02", "86 02 80 01 05"}) {
        const Bytes bytes = Hex(input);
        TLVReader in{bytes};
        EXPECT_THROW(SecurityAttributes{}.Read(in, 0), OutOfRange) << input;
    }
}

}  // namespace
}  // namespace valcora::test
