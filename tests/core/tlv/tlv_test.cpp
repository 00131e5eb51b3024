#include <gtest/gtest.h>

#include <random>

#include "core/tlv/objects.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

using OutOfRange = TLVBuffer::TLVBufferOutOfRangeError;

class Record final : public TLVDataObject {
public:
    explicit Record(ReadBy readBy = ReadBy::Tag) : TLVDataObject(0xC1, readBy) { RegisterMembers(); }

    void RegisterMembers() override {
        AddChild(&number, 0x90);
        AddChild(&text, 0x91);
        AddChild(&wide, 0x92);
        AddChild(&fixed, 0x93);
        AddChild(&list, 0x5F4E);
    }

    TLVShortObject number;
    TLVDynamicStringObject text{2, 4};
    TLVIntObject wide;
    TLVFixedStringObject fixed{3};
    TLVDynamicStringListObject list{0, 65535};
};

// The count that Read returns must be what it took from the input.
u32 ReadFrom(WritableObject& object, ByteView bytes) {
    TLVReader in{bytes};
    const u32 consumed = object.Read(in, LengthOf(bytes));
    EXPECT_EQ(consumed, bytes.size() - in.Remaining()) << ToHex(bytes);
    return consumed;
}

TEST(TLVTag, HasASecondByteOnlyBehindFiveSetBits) {
    const struct {
        const char* input;
        u16 value;
        const char* written;
    } cases[]{{"1E 20", 0x1E, "1E"}, {"5F 20", 0x5F20, "5F 20"}, {"9F 81 01", 0x9F81, "9F 81"}};
    for (const auto& [input, value, written] : cases) {
        TLVTag tag;
        ReadFrom(tag, Hex(input));
        EXPECT_EQ(tag.Value(), value);
        EXPECT_EQ(ToHex(Encode(tag)), written);
    }
}

TEST(TLVLength, IsAlwaysWrittenInLongForm) {
    const std::pair<u32, const char*> cases[]{
        {0, "81 00"}, {5, "81 05"}, {255, "81 FF"}, {256, "82 01 00"}, {65535, "82 FF FF"}};
    for (const auto& [value, written] : cases) {
        EXPECT_EQ(ToHex(Encode(TLVLength{value})), written);
        EXPECT_EQ(TLVLength{value}.GetSize(), Hex(written).size());
    }
    EXPECT_THROW(TLVLength{65536}, TLVError);
}

TEST(TLVLength, ReadsAnyOtherFirstByteAsTheLength) {
    const std::pair<const char*, u32> cases[]{{"05", 5},   {"80", 128},  {"83", 131},
                                              {"FF", 255}, {"81 05", 5}, {"82 01 00", 256}};
    for (const auto& [input, value] : cases) {
        TLVLength length;
        EXPECT_EQ(ReadFrom(length, Hex(input)), Hex(input).size());
        EXPECT_EQ(length.Value(), value);
    }
}

TEST(TLVStrings, KeepToTheirBounds) {
    TLVFixedStringObject fixed{4};
    fixed.SetValue(Hex("41 42"));
    EXPECT_THROW(fixed.SetValue(Hex("01 02 03 04 05")), TLVFixedStringValue::IllegalSizeClass);
    EXPECT_EQ(ToHex(fixed.Value()), "41 42 20 20");
    EXPECT_THROW(TLVFixedStringObject{0}, TLVFixedStringValue::IllegalSizeClass);

    using IllegalSize = TLVDynamicStringValue::IllegalSizeClass;
    TLVDynamicStringObject dynamic{2, 3, Hex("01 02 03"), 0x90};
    EXPECT_THROW(dynamic.SetValue(Hex("05 06 07 08")), IllegalSize);
    EXPECT_EQ(ToHex(Encode(dynamic)), "90 81 03 01 02 03");
    EXPECT_THROW(dynamic.SetValue(Hex("05")), IllegalSize);
    EXPECT_THROW(TLVDynamicStringObject(0, 0), IllegalSize);
    EXPECT_THROW(TLVDynamicStringObject(-1, 5), IllegalSize);
    EXPECT_THROW(TLVDynamicStringObject(5, 5), IllegalSize);
}

TEST(TLVStrings, ReadNoMoreThanTheyHold) {
    const struct {
        const char* input;
        u32 consumed;
        const char* value;
    } cases[]{{"8B 81 02 AA BB CC", 5, "AA BB"},
              {"8B 00", 2, "20 20 20 20"},
              {"8B 06 AA BB CC DD EE FF", 6, "AA BB CC DD"}};
    for (const auto& [input, consumed, value] : cases) {
        TLVDynamicStringObject object{1, 4};
        EXPECT_EQ(ReadFrom(object, Hex(input)), consumed);
        EXPECT_EQ(ToHex(object.Value()), value);
        EXPECT_EQ(object.GetTag().Value(), 0x8B);
    }
}

TEST(TLVDataObject, WritesItsMembersInOrder) {
    Record record;
    record.number.SetValue(u16{0xFF01});
    record.text.SetValue(Hex("AA BB"));
    record.wide.SetValue(u32{0x01020304});
    EXPECT_EQ(ToHex(Encode(record)),
              "C1 81 17 90 81 02 FF 01 91 81 02 AA BB 92 81 04 01 02 03 04 93 81 03 20 20 20");

    record.list.AppendValue(Bytes(272, 0x77));
    const SecureBytes encoded = Encode(record);
    EXPECT_EQ(ToHex(ByteView{encoded}.first(4)), "C1 82 01 2C");
    EXPECT_EQ(ToHex(ByteView{encoded}.subspan(27, 6)), "5F 4E 82 01 10 77");
    EXPECT_EQ(encoded.size(), 304U);
    EXPECT_EQ(record.GetSize(), 304U);
}

TEST(TLVDataObject, RefusesAValueThatNoLengthCanCount) {
    Record record;
    record.list.AppendValue(Bytes(65535));
    ByteWriter out;
    EXPECT_THROW(record.Write(out), TLVError);
    EXPECT_EQ(out.Size(), 0U);
}

TEST(TLVDataObject, ReadsByTagInAnyOrder) {
    Record record;
    const Bytes input =
        Hex("62 1B 5F4E 01 0A  91 02 AA BB  99 81 02 90 00  90 02 00 01  5F4E 03 0B 0C 0D  90 02 FF 01 EE");
    EXPECT_EQ(ReadFrom(record, input), 29U);
    EXPECT_EQ(record.number.Value(), 0xFF01);
    EXPECT_EQ(ToHex(record.text.Value()), "AA BB");
    EXPECT_EQ(ToHex(record.fixed.Value()), "20 20 20");
    EXPECT_EQ(ToHex(Encode(record.list)), "5F 4E 81 01 0A 5F 4E 81 03 0B 0C 0D");
}

TEST(TLVDataObject, ReadsByPositionWhateverTheTags) {
    Record record{TLVDataObject::ReadBy::Position};
    EXPECT_EQ(ReadFrom(record, Hex("C1 08 91 02 12 34 90 02 AA BB 92 04 01 02 03 04")), 10U);
    EXPECT_EQ(record.number.Value(), 0x1234);
    EXPECT_EQ(ToHex(record.text.Value()), "AA BB");
    EXPECT_EQ(record.wide.Value(), 0U);
}

TEST(TLVDataObject, RefusesWhatRunsPastAnEnd) {
    for (const char* input : {
             "",
             "5F",
             "C1",
             "C1 81",
             "C1 82 01",                 // The header is cut.
             "C1 05 90 02 00 01",        // The input ends before the record.
             "C1 03 90 02 00 01",        // A member ends after the record.
             "C1 03 99 02 00 01",        // So does an unknown object.
             "C1 01 5F 4E 00",           // So does a tag.
             "C1 06 90 01 40 01 00 00",  // A number would need its neighbour's bytes.
             "C1 06 92 02 12 34 56 00",
             "C1 06 93 02 12 34 56 00",
         }) {
        Record record;
        EXPECT_THROW(ReadFrom(record, Hex(input)), OutOfRange) << input;
    }

    Record record;
    EXPECT_THROW(ReadFrom(record, Hex("C1 03 91 01 AA")), TLVDynamicStringValue::IllegalSizeClass);
    EXPECT_THROW(ReadFrom(record, Hex("C1 04 5F4E 02 AA BB")), OutOfRange);
    EXPECT_TRUE(record.list.Elements().empty());
}

TEST(TLVDataObject, MeetsArbitraryBytesWithItsOwnErrorsOnly) {
    const Bytes alphabet = Hex("00 00 01 02 02 03 04 06 5F 4E 81 82 90 91 92 93 FF");
    std::mt19937 random{1};
    int accepted = 0;
    for (int round = 0; round < 5000; ++round) {
        Bytes input{0xC1, static_cast<u8>(random() % 10)};
        while (random() % 16 != 0) {
            input.push_back(alphabet[random() % alphabet.size()]);
        }
        try {
            Record record;
            EXPECT_EQ(ReadFrom(record, input), 2U + input[1]) << ToHex(input);
            ++accepted;
        } catch (const OutOfRange&) {
        } catch (const TLVError&) {
        }
    }
    EXPECT_GT(accepted, 500);
}

}  // namespace
}  // namespace valcora::test
