#include "core/bytes.h"

#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

TEST(Bytes, NumbersTravelInTheStatedByteOrder) {
    const Bytes wire = Hex("01 0203 04050607 0908 0D0C0B0A");
    EXPECT_EQ(ToHex(ByteWriter{}.U8(1).U16(0x0203).U32(0x04050607).U16Le(0x0809).U32Le(0x0A0B0C0D).View()),
              ToHex(wire));

    ByteReader reader{wire};
    EXPECT_EQ(reader.U8(), 1);
    EXPECT_EQ(reader.U16(), 0x0203);
    EXPECT_EQ(reader.U32(), 0x04050607U);
    EXPECT_EQ(reader.U16Le(), 0x0809);
    EXPECT_EQ(reader.U32Le(), 0x0A0B0C0DU);
    EXPECT_TRUE(reader.AtEnd());
}

TEST(Bytes, ReaderRefusesToPassTheEnd) {
    const Bytes wire = Hex("03 AA BB");
    ByteReader reader{wire};
    EXPECT_CK(reader.Take(reader.U8()), ckeDeviceError);
    EXPECT_CK(reader.Take(SIZE_MAX), ckeDeviceError);
    EXPECT_EQ(ToHex(reader.Rest()), "AA BB");
}

}  // namespace
}  // namespace valcora::test
