// Taking a fuzzer's bytes apart, and damaging valid data with them.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>

#include "core/bytes.h"

namespace valcora::fuzz {

// Never fails: past its end the input reads as zeros, and a run of bytes is cut short.
class Input {
public:
    explicit Input(ByteView bytes) : m_reader(bytes) {}

    [[nodiscard]] bool AtEnd() const { return m_reader.AtEnd(); }

    u8 U8() { return AtEnd() ? u8{0} : m_reader.U8(); }
    u16 U16() {
        const u32 high = U8();
        return static_cast<u16>(high << 8 | U8());
    }
    ByteView Take(std::size_t count) { return m_reader.Take(std::min(count, m_reader.Remaining())); }
    ByteView Rest() { return m_reader.Rest(); }

    // The element that the next byte chooses. There must be one.
    template <class Choices>
    auto& OneOf(Choices& choices) {
        return choices[U8() % std::size(choices)];
    }

private:
    ByteReader m_reader;
};

// One small change to a byte string of any size. Five zero bytes of input change nothing.
class Edit {
public:
    static constexpr std::size_t kSize = 5;

    explicit Edit(Input& input) : m_kind(input.U8()), m_position(input.U16()), m_value(input.U16()) {}

    void ApplyTo(Bytes& bytes) const;
    // The same to a region of fixed size, such as a record's field: what grows past it is dropped.
    void ApplyWithin(MutableByteView region) const;

    [[nodiscard]] u16 Value() const { return m_value; }

private:
    u8 m_kind;
    u16 m_position;
    u16 m_value;
};

// On the heap and of the exact size, so that the address sanitizer sees the first byte read past the end.
inline Bytes CopyOf(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

void WriteWholeFile(const std::string& path, ByteView content);

}  // namespace valcora::fuzz
