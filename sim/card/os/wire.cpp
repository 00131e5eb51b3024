#include "sim/card/os/wire.h"

namespace valcora::sim::os {
namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr u8 kOneLengthByte = 0x81;
constexpr u8 kTwoLengthBytes = 0x82;

// A length field of one or two bytes.
std::size_t LengthOf(ByteView field) {
    return field.size() == 1 ? field[0] : ToU16(field);
}

std::size_t ExpectedLength(ByteView field) {
    const std::size_t length = LengthOf(field);
    return length != 0 ? length : std::size_t{1} << (8 * field.size());
}

}  // namespace

Apdu Apdu::Parse(ByteView bytes) {
    Require(bytes.size() >= kHeaderSize, sw::kWrongLength);
    Apdu apdu{bytes[0], bytes[1], bytes[2], bytes[3]};
    ByteView rest = bytes.subspan(kHeaderSize);
    if (rest.empty()) {
        return apdu;
    }

    const bool extended = rest.size() >= 3 && rest[0] == 0;
    const std::size_t fieldSize = extended ? 2 : 1;
    rest = rest.subspan(extended ? 1 : 0);
    if (rest.size() > fieldSize) {
        const std::size_t lc = LengthOf(rest.first(fieldSize));
        rest = rest.subspan(fieldSize);
        Require(lc != 0 && (rest.size() == lc || rest.size() == lc + fieldSize), sw::kWrongLength);
        apdu.data = rest.first(lc);
        rest = rest.subspan(lc);
    }
    if (!rest.empty()) {
        apdu.le = ExpectedLength(rest);
    }
    return apdu;
}

ByteView BodyReader::Take(std::size_t count) {
    Require(count <= m_rest.size(), sw::kWrongData);
    const ByteView taken = m_rest.first(count);
    m_rest = m_rest.subspan(count);
    return taken;
}

u16 BodyReader::U16() {
    return ToU16(Take(2));
}

Tlv BodyReader::Object() {
    const u8 tag = U8();
    std::size_t length = U8();
    if (length == kOneLengthByte) {
        length = U8();
    } else if (length == kTwoLengthBytes) {
        length = U16();
    }
    return {tag, Take(length)};
}

ByteView BodyReader::Object(u8 tag) {
    const Tlv object = Object();
    Require(object.tag == tag, sw::kWrongData);
    return object.value;
}

std::optional<ByteView> BodyReader::OptionalObject(u8 tag) {
    if (AtEnd() || m_rest[0] != tag) {
        return std::nullopt;
    }
    return Object().value;
}

u16 ToU16(ByteView value) {
    Require(value.size() == 2, sw::kWrongData);
    return static_cast<u16>(value[0] << 8 | value[1]);
}

Bytes BigEndian(std::size_t number, std::size_t width) {
    Bytes bytes(width);
    for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte, number >>= 8) {
        *byte = static_cast<u8>(number);
    }
    return bytes;
}

void Append(Bytes& out, ByteView bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendObject(Bytes& out, u8 tag, ByteView value) {
    out.push_back(tag);
    const bool twoBytes = value.size() > 0xFF;
    if (value.size() > 0x7F) {
        out.push_back(twoBytes ? kTwoLengthBytes : kOneLengthByte);
    }
    Append(out, BigEndian(value.size(), twoBytes ? 2 : 1));
    Append(out, value);
}

}  // namespace valcora::sim::os
