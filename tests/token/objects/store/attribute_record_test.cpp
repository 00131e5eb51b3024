// The bytes of one attribute record.
#include "core/token_base.h"
#include "tests/token/objects/support/object_fixture.h"

namespace valcora::test {
namespace {

// Checks one attribute record in both directions: StoreAttribute writes it into a buffer and
// LoadAttribute reads it back into an object. A record is a two-byte type, one byte of flags, a
// two-byte length, the value, and then FF bytes up to the room reserved for it. Both calls take
// the position by pointer, move it past the record they handled and leave it alone when they fail.
constexpr CK_ATTRIBUTE_TYPE kVendorType = 0x80000001;

struct Withholding : sim::Object {
    enum class Answer { Yes, No, Throws };

    using Object::Object;
    bool IsValueAvailable(const PKCSAttributeEntry*) override {
        if (answer == Answer::Throws) {
            throw ckeGeneralError{};
        }
        return answer == Answer::Yes;
    }

    Answer answer = Answer::Yes;
};

class AttributeRecord : public TokenTest {
protected:
    AttributeRecord() : TokenTest(BlankCard()) {}

    std::string Stored(const sim::Attribute& attribute, Withholding::Answer answer = {},
                       bool zeroValue = false) {
        Withholding object{kData, {attribute.type}};
        object.answer = answer;
        object.Set(attribute);
        // The record has one byte for the flags, so 0x1C7 is stored as C7.
        object.Entry(attribute.type).flags = 0x1C7;
        Bytes buffer(64);
        u32 offset = 2;
        token.StoreAttribute(&object, &object.Entry(attribute.type), buffer.data(), &offset, 64, zeroValue);
        return ToHex(ByteView{buffer}.subspan(2, offset - 2));
    }

    ITokenBaseImp& token = dynamic_cast<ITokenBaseImp&>(host.Token());
};

TEST_F(AttributeRecord, HasTheLayoutOfStoredCards) {
    using enum Withholding::Answer;
    EXPECT_EQ(Stored(Number(CKA_CLASS, 0x04030201)), "00 00 C7 00 04 01 02 03 04");
    // Numbers take four bytes, low byte first, whatever the size of the value or its room: eight
    // bytes with room for twelve are still stored as four.
    EXPECT_EQ(Stored({CKA_KEY_TYPE, {0x1F, 0, 0, 0, 0, 0, 0, 0}, 12}), "01 00 C7 00 04 1F 00 00 00");
    EXPECT_EQ(Stored(Text(CKA_LABEL, "ab", 5)), "00 03 C7 00 02 61 62 FF FF FF");
    EXPECT_EQ(Stored(Text(0x80010001, "a")), "80 01 C7 00 01 61");
    EXPECT_EQ(Stored(Text(CKA_VALUE, "key", 4), Yes, true), "00 11 C7 00 03 00 00 00 FF");
    for (const CK_ATTRIBUTE_TYPE neverStored : {0x202u, 0x80000012u, 0x80000013u}) {
        EXPECT_EQ(Stored(Text(neverStored, "a")), "");
    }

    // A prime that can't be told is stored empty and loses its room of eight, while a value or a
    // class keeps its length and has FF for its bytes.
    EXPECT_EQ(Stored(Text(CKA_PRIME_1, "prime", 8), Throws), "01 24 C7 00 00");
    for (const auto keptBack : {No, Throws}) {
        EXPECT_EQ(Stored(Text(CKA_VALUE, "abc"), keptBack), "00 11 C7 00 03 FF FF FF");
        EXPECT_EQ(Stored(Number(CKA_CLASS, 1), keptBack), "00 00 C7 00 04 FF FF FF FF");
    }
}

TEST_F(AttributeRecord, ThatCannotBeStoredLeavesTheBufferAlone) {
    // Twelve bytes of room and the five before them make 17, one over the buffer. At 0xFFFFFFFC a
    // 32-bit end would wrap to 4 and seem to fit. The last two types would begin a record with FF,
    // which a load counts as fill of the record before.
    const std::pair<sim::Attribute, u32> cases[] = {{Text(CKA_LABEL, "abc", 12), 0},
                                                    {Text(CKA_LABEL, "", 0x10000), 0},
                                                    {Text(CKA_LABEL, "abc"), 0xFFFFFFFC},
                                                    {Text(0x80007F00, "a"), 0},
                                                    {Text(0xFF01, "a"), 0}};
    for (const auto& [attribute, start] : cases) {
        sim::Object object{kData, {attribute.type}};
        object.Set(attribute);
        Bytes buffer(16);
        u32 offset = start;
        EXPECT_CK(token.StoreAttribute(&object, *object.AttributesBegin(), buffer.data(), &offset, 16, false),
                  ckeGeneralError);
        EXPECT_EQ(offset, start);
        EXPECT_EQ(buffer, Bytes(16));
    }
}

TEST_F(AttributeRecord, IsLoadedWithItsFillAsRoom) {
    // The label's value itself ends in FF, which its length keeps apart from the fill: 2 bytes and
    // 2 of fill give a room of 4. The last FF lies beyond the length passed and isn't counted.
    const Bytes image = Hex("AA  0003 07 0002 61FF FFFF  0000 00 0004 03000000  8001 00 0000 FFFF  FF");
    sim::Object object{kData, {CKA_CLASS, CKA_LABEL, kVendorType}};
    u32 offset = 1;
    for (const u32 next : {10, 19, 26}) {
        token.LoadAttribute(&object, image.data(), &offset, LengthOf(image) - 1);
        EXPECT_EQ(offset, next);
    }
    const PKCSAttributeEntry& label = object.Entry(CKA_LABEL);
    EXPECT_EQ(ToHex(object.Value(CKA_LABEL)), "61 FF");
    EXPECT_EQ(std::tuple(label.flags, label.recordOffset, label.reservedSize), std::tuple(7u, 1u, 4u));
    EXPECT_EQ(object.NumberOf(CKA_CLASS), 3u);
    EXPECT_EQ(object.Entry(kVendorType).reservedSize, 2u);
}

TEST_F(AttributeRecord, ThatIsCutShortOrUnknownIsRefused) {
    sim::Object object{kData};
    // In turn: the length is cut, the value is a byte short, a number has three of its four bytes,
    // and a data object has no attribute 0x0120.
    for (const char* record : {"0003 00 00", "0003 00 0002 61", "0000 00 0001 030000", "0120 00 0000"}) {
        const Bytes image = Hex(record);
        u32 offset = 0;
        EXPECT_CK(token.LoadAttribute(&object, image.data(), &offset, LengthOf(image)), ckeGeneralError)
            << record;
        EXPECT_EQ(offset, 0u);
    }
}

}  // namespace
}  // namespace valcora::test
