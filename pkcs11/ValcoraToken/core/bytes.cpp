#include "core/bytes.h"

namespace valcora {

ByteWriter& ByteWriter::U8(u8 value) {
    m_bytes.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::Append(ByteView bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::Fill(std::size_t count, u8 value) {
    m_bytes.resize(m_bytes.size() + count, value);
    return *this;
}

}  // namespace valcora
