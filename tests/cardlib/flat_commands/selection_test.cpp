#include <cstring>

#include "connected.h"
#include "sim/reader/scripted_card.h"

namespace valcora::test {
namespace {

using FlatSelection = Connected<sim::ScriptedCard>;

template <class Info>
Info Unwritten() {
    Info info;
    std::memset(&info, 0xEE, sizeof info);
    return info;
}

template <class Info>
std::string Image(const Info& info, std::size_t offset = 0, std::size_t size = sizeof(Info)) {
    return ToHex({reinterpret_cast<const u8*>(&info) + offset, size});
}

std::string Text(std::string_view hex) {
    return ToHex(Hex(hex));
}

constexpr const char* kDfReply =
    "6F 36 80020102 81020304 820138 83020506 8403410042 8A0105 8504 0708090A A506 0B0C0D0E0F10"
    "8708 1112131415161718 8605 800110 9000  9000";

TEST_F(FlatSelection, EFRecordGetsItsFieldsAndKeepsItsPadding) {
    card.Answer(
        Hex("6F 2A 80020102 81020304 8204 03000506 83020708 8A0105 A50B 090A0B0C0D0E0F10111213"
            "8606 800182 A00102  6283"));
    auto info = Unwritten<TirelEFInfo>();
    ASSERT_EQ(TirelSelectEF(talker, 0x0708, &info, &sw), kOk);
    EXPECT_EQ(ToHex(card.Commands().at(0)), Text("00A40200 000002 0708 0000"));
    EXPECT_EQ(sw, 0x6283);
    EXPECT_EQ(Image(info, 0, 15), Text("0201 0403 03 EE 0605 0807 0A09 82 03 01"));
    EXPECT_EQ(info.rules[0].keyMap1[31], 0x04);
    EXPECT_EQ(Image(info.rules[7]), Image(TirelAccessRule{}));
    EXPECT_EQ(Image(info, 556, 16), Text("01000000 05 01 0C0B 0E0D 0F10111213 EE"));
}

TEST_F(FlatSelection, DFRecordsEndTheNameAtItsFirstZero) {
    const std::string head =
        "0201 0403 38 EE 0605 4100" + std::string(36, 'E') + "03000000 0C0B 0E0D 100F 10 02";
    card.SetResponder([](ByteView) { return Hex(kDfReply); });
    const u8 name[] = {0x41, 0x00, 0x42};

    auto info = Unwritten<TirelDFInfo>();
    ASSERT_EQ(TirelSelectDFByName(talker, 0, name, 3, &info, &sw), kOk);
    EXPECT_EQ(ToHex(card.Commands().at(0)), Text("00A40400 000003 410042 0000"));
    EXPECT_EQ(Image(info, 0, 40), Text(head));
    EXPECT_EQ(Image(info, 514, 14), Text("EEEE 01000000 05 EE 0807 0A09 EEEE"));

    auto extended = Unwritten<TirelDFInfoEx>();
    ASSERT_EQ(TirelSelectDFEx(talker, 0, 0x3F00, &extended, &sw), kOk);
    EXPECT_EQ(ToHex(card.Commands().at(1)), Text("00A40000 000002 3F00 0000"));
    EXPECT_EQ(Image(extended, 0, 44), Text("EEEEEEEE" + head));
    EXPECT_EQ(Image(extended, 518, 18), Text("EEEE 01000000 05 EEEEEE 14131211 18171615"));
}

TEST_F(FlatSelection, UnusableReplyStoresTheWordAndLeavesTheRecord) {
    const struct {
        u8 p1;
        const char* reply;
        TirelResult result;
        u16 sw;
    } cases[] = {
        {0, "6A82", TirelResult::ApduResponseData, 0x6A82},
        {0, "6F 08 820138 8A01 9000", TirelResult::ApduResponseData, 0x9000},
        {0, "6F 0A 800101 820138 83020506 9000", TirelResult::ApduResponseData, 0x9000},
        {2, kDfReply, TirelResult::ApduTypeMismatch, 0x9000},
        {0, "90", TirelResult::NoStatusAvailable, kUnwritten},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reply);
        card.Answer(Hex(test.reply));
        auto info = Unwritten<TirelDFInfo>();
        sw = kUnwritten;
        EXPECT_EQ(TirelSelectDF(talker, test.p1, 0x3F00, &info, &sw), test.result);
        EXPECT_EQ(sw, test.sw);
        EXPECT_EQ(Image(info), ToHex(Bytes(sizeof info, 0xEE)));
    }
}

}  // namespace
}  // namespace valcora::test
