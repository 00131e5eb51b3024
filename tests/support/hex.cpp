/*
 * Turns hexadecimal text into bytes and bytes into text, with one table of digits for both ways.
 */
#include "tests/support/hex.h"

#include <stdexcept>

namespace valcora::test {
namespace {

constexpr std::string_view kDigits = "0123456789ABCDEF";

u8 Nibble(char digit) {
    // The place in the table is the value: 'a' becomes 'A', found at 10. toupper is undefined for
    // a negative char, hence the cast.
    const auto value = kDigits.find(static_cast<char>(std::toupper(static_cast<unsigned char>(digit))));
    if (value == std::string_view::npos) {
        throw std::invalid_argument("not a hexadecimal digit");
    }
    return static_cast<u8>(value);
}

}  // namespace

Bytes Hex(std::string_view digits) {
    Bytes bytes;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] != ' ') {
            const u8 high = Nibble(digits[i]);
            // "A4" gives 10 << 4 | 4 = 0xA4. A last digit without a partner makes at() throw, and
            // a blank inside a pair is refused by Nibble.
            bytes.push_back(static_cast<u8>(high << 4 | Nibble(digits.at(++i))));
        }
    }
    return bytes;
}

std::string ToHex(ByteView bytes) {
    std::string text;
    for (const u8 byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

}  // namespace valcora::test
