#include "core/tlv/codec.h"

namespace valcora {
namespace {

constexpr u32 kMaxOneByte = 0xFF;
constexpr u8 kTagContinues = 0x1F;
constexpr u8 kOneLengthByte = 0x81;
constexpr u8 kTwoLengthBytes = 0x82;

}  // namespace

TLVTag TLVTag::Peek(TLVReader in) {
    TLVTag tag;
    tag.Read(in, 0);
    return tag;
}

u32 TLVTag::GetSize() const {
    return m_value > kMaxOneByte ? 2 : 1;
}

void TLVTag::Write(ByteWriter& out) const {
    if (m_value > kMaxOneByte) {
        out.U8(HighByte(m_value));
    }
    out.U8(LowByte(m_value));
}

u32 TLVTag::Read(TLVReader& in, u32 /*available*/) {
    m_value = in.U8();
    if ((m_value & kTagContinues) == kTagContinues) {
        m_value = static_cast<u16>(m_value << 8 | in.U8());
    }
    return GetSize();
}

TLVLength::TLVLength(std::size_t value) : m_value(static_cast<u16>(value)) {
    if (value > kMax) {
        throw TLVError{};
    }
}

u32 TLVLength::GetSize() const {
    return m_value > kMaxOneByte ? 3 : 2;
}

void TLVLength::Write(ByteWriter& out) const {
    if (m_value > kMaxOneByte) {
        out.U8(kTwoLengthBytes).U16(m_value);
    } else {
        out.U8(kOneLengthByte).U8(LowByte(m_value));
    }
}

u32 TLVLength::Read(TLVReader& in, u32 /*available*/) {
    switch (const u8 first = in.U8()) {
        case kOneLengthByte:
            m_value = in.U8();
            return 2;
        case kTwoLengthBytes:
            m_value = in.U16();
            return 3;
        default:
            m_value = first;
            return 1;
    }
}

}  // namespace valcora
