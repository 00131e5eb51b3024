#include "cardlib/commands/crc16.h"

#include <array>

namespace valcora::TirelLib {
namespace {

constexpr u16 kReflectedPolynomial = 0x8408;

constexpr std::array<u16, 256> kTable = [] {
    std::array<u16, 256> table{};
    for (u32 byte = 0; byte < table.size(); ++byte) {
        u32 crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? crc >> 1 ^ kReflectedPolynomial : crc >> 1;
        }
        table[byte] = static_cast<u16>(crc);
    }
    return table;
}();

}  // namespace

u16 CRC16(u16 start, ByteView data) {
    u16 crc = start;
    for (const u8 byte : data) {
        crc = kTable[LowByte(crc ^ byte)] ^ HighByte(crc);
    }
    return crc;
}

}  // namespace valcora::TirelLib
