#include "token/hex_text.h"

namespace valcora {

SecureBytes HexEncode(ByteView bytes) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    ByteWriter text;
    for (const u8 byte : bytes) {
        text.U8(static_cast<u8>(kDigits[byte >> 4])).U8(static_cast<u8>(kDigits[byte & 0x0F]));
    }
    return text.Take();
}

std::string HexText(ByteView bytes) {
    const SecureBytes text = HexEncode(bytes);
    return {text.begin(), text.end()};
}

}  // namespace valcora
