#include "fuzz/support/input.h"

#include <fstream>

namespace valcora::fuzz {
namespace {

enum class Change : u8 {
    Flip,
    Set,
    Nudge,
    SetEdgeByte,
    SetEdgeWord,
    Fill,
    Erase,
    Insert,
    Cut,
    Extend,
    Count
};

// Headers hold the lengths, so half of all edits aim at the first bytes.
constexpr u8 kAimAtHeader = 0x80;
constexpr std::size_t kHeaderSize = 8;

// More than the largest reply that the token asks for.
constexpr std::size_t kMaxExtension = 700;

constexpr u16 kEdgeValues[] = {0,    1,    2,    3,    4,    6,     7,      8,      0x10,   0x20,   0x21,
                               0x7F, 0x80, 0x81, 0x82, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFB, 0xFFFC, 0xFFFF};

}  // namespace

void Edit::ApplyWithin(MutableByteView region) const {
    Bytes edited = CopyOf(region);
    ApplyTo(edited);
    edited.resize(region.size());
    std::ranges::copy(edited, region.begin());
}

void Edit::ApplyTo(Bytes& bytes) const {
    const auto change = static_cast<Change>((m_kind & ~kAimAtHeader) % static_cast<u8>(Change::Count));
    const u8 byte = LowByte(m_value);
    if (change == Change::Extend) {
        bytes.resize(bytes.size() + 1 + m_position % kMaxExtension, byte);
        return;
    }
    if (bytes.empty()) {
        return;
    }
    const std::size_t reach =
        (m_kind & kAimAtHeader) != 0 ? std::min(kHeaderSize, bytes.size()) : bytes.size();
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(m_position % reach);
    const u16 edge = kEdgeValues[m_value % std::size(kEdgeValues)];

    switch (change) {
        case Change::Flip:
            *at ^= byte;
            break;
        case Change::Set:
            *at = byte;
            break;
        case Change::Nudge:
            *at = LowByte(*at + m_value % 9U - 4U);
            break;
        case Change::SetEdgeWord:
            if (at != bytes.begin()) {
                *std::prev(at) = HighByte(edge);
            }
            [[fallthrough]];
        case Change::SetEdgeByte:
            *at = LowByte(edge);
            break;
        case Change::Fill:
            std::fill(at, bytes.end(), LowByte(edge));
            break;
        case Change::Erase:
            bytes.erase(at);
            break;
        case Change::Insert:
            bytes.insert(at, byte);
            break;
        case Change::Cut:
        default:
            bytes.erase(at, bytes.end());
            break;
    }
}

void WriteWholeFile(const std::string& path, ByteView content) {
    std::ofstream file{path, std::ios::binary};
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file.write(reinterpret_cast<const char*>(content.data()), std::ssize(content));
}

}  // namespace valcora::fuzz
