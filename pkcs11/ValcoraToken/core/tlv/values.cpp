/*
 * Holds strings to their declared bounds and rebuilds the whole buffer at each change:
 * constructors, setters and, through the setters, reads lead to one routine that copies the bytes
 * over fresh spaces.
 */
#include "core/tlv/values.h"

#include <algorithm>

namespace valcora {

// The copy has no bound of its own, so `size` must be at least bytes.size().
void TLVStringValue::Assign(ByteView bytes, std::size_t size) {
    // Fresh storage, so that no tail of a longer secret stays behind the new value.
    SecureBytes padded(size, ' ');
    std::ranges::copy(bytes, padded.begin());
    m_bytes = std::move(padded);
}

TLVFixedStringValue::TLVFixedStringValue(i32 size) {
    if (size <= 0) {
        throw IllegalSizeClass{};
    }
    Assign({}, size);
}

void TLVFixedStringValue::SetValue(ByteView bytes) {
    if (bytes.size() > GetSize()) {
        throw IllegalSizeClass{};
    }
    Assign(bytes, GetSize());
}

u32 TLVFixedStringValue::Read(TLVReader& in, u32 /*available*/) {
    SetValue(in.Take(GetSize()));
    return GetSize();
}

TLVDynamicStringValue::TLVDynamicStringValue(i32 minSize, i32 maxSize)
    : m_minSize(minSize), m_maxSize(maxSize) {
    if (minSize < 0 || maxSize <= minSize) {
        throw IllegalSizeClass{};
    }
    Assign({}, m_maxSize);
}

void TLVDynamicStringValue::SetValue(ByteView bytes) {
    if (bytes.size() > m_maxSize) {
        throw IllegalSizeClass{};
    }
    Assign(bytes, bytes.size());
    if (bytes.size() < m_minSize) {
        throw IllegalSizeClass{};
    }
}

u32 TLVDynamicStringValue::Read(TLVReader& in, u32 available) {
    // With bounds 4 and 8, a fresh object holds 8 spaces: 12 available bytes are cut to 8, and 3
    // throw.
    SetValue(in.Take(std::min(available, GetSize())));
    return GetSize();
}

}  // namespace valcora
