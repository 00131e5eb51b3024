/*
 * Turns a login's cached PIN and tickets into hexadecimal text and back. Encoding nests the tagged
 * elements in one outer block and then pads the text. Decoding overwrites the text with its bytes
 * and returns views into them, so the caller's buffer has to outlive the result.
 */
#include "token/auth/credentials_text.h"

#include <algorithm>

#include "token/hex_text.h"

namespace valcora {
namespace {

constexpr u8 kBlockTag = 0xFF;
constexpr u8 kPinTag = 0x80;
constexpr u8 kBioTicketTag = 0x90;
constexpr u8 kPinTicketTag = 0xA0;

constexpr std::size_t kMinTextLength = 20;
constexpr std::size_t kMaxTextLength = 600;
constexpr std::size_t kClosingZeros = 2;

using TextReader = BasicByteReader<ckeArgumentsBad>;

// No character is refused, since hosts pass the closing zero bytes along.
ByteView HexDecode(MutableByteView text) {
    // A closing zero byte gives 0 - 65 + 10 = -55, and a pair of them the byte 0x59, which lies
    // behind a well-formed block and goes unread.
    const auto value = [](u8 digit) { return digit >= '0' && digit <= '9' ? digit - '0' : digit - 'A' + 10; };
    const std::size_t size = text.size() / 2;
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<u8>(value(text[2 * i]) * 16 + value(text[2 * i + 1]));
    }
    return text.first(size);
}

void AppendElement(ByteWriter& out, u8 tag, ByteView value) {
    out.U8(tag).U8(LowByte(LengthOf(value))).Append(value);
}

// Empty, with nothing consumed, when the next element is another.
ByteView TakeElement(TextReader& elements, u8 tag) {
    // The tag is read through a copy, which leaves the reader itself in place.
    if (elements.AtEnd() || TextReader{elements}.U8() != tag) {
        return {};
    }
    elements.Skip(sizeof tag);
    const ByteView value = elements.Take(elements.U8());
    // An empty value would look like an absent element to the caller.
    if (value.empty() || value.size() > CredentialSlot::kCapacity) {
        throw ckeArgumentsBad{};
    }
    return value;
}

}  // namespace

SecureBytes EncodeCredentialsText(const CachedCredentials& credentials) {
    const std::pair<u8, ByteView> slots[] = {{kPinTag, credentials.Pin().View()},
                                             {kBioTicketTag, credentials.BioTicket().View()},
                                             {kPinTicketTag, credentials.PinTicket().View()}};
    ByteWriter elements;
    for (const auto& [tag, value] : slots) {
        if (!value.empty()) {
            AppendElement(elements, tag, value);
        }
    }
    ByteWriter block;
    AppendElement(block, kBlockTag, elements.View());

    SecureBytes text = HexEncode(block.View());
    // A PIN of 4 bytes alone makes an 8-byte block, 16 characters, padded here to 20 and closed at
    // 22.
    text.resize(std::max(text.size(), kMinTextLength), '0');
    text.resize(text.size() + kClosingZeros);
    return text;
}

ImportedCredentials DecodeCredentialsText(MutableByteView text) {
    if (text.size() > kMaxTextLength || text.size() % 2 != 0) {
        throw ckeArgumentsBad{};
    }
    TextReader block{HexDecode(text)};
    if (block.U8() != kBlockTag) {
        throw ckeArgumentsBad{};
    }
    TextReader elements{block.Take(block.U8())};
    if (elements.AtEnd()) {
        throw ckeArgumentsBad{};
    }
    // The members are initialised in this order, so elements that come in another order or twice
    // leave a rest, which the next check refuses.
    const ImportedCredentials credentials{.pin = TakeElement(elements, kPinTag),
                                          .bioTicket = TakeElement(elements, kBioTicketTag),
                                          .pinTicket = TakeElement(elements, kPinTicketTag)};
    if (!elements.AtEnd()) {
        throw ckeArgumentsBad{};
    }
    return credentials;
}

}  // namespace valcora
