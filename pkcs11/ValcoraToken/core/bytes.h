// The one reader and the one builder of byte strings. Numbers are big-endian unless the name ends in Le.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/secure_bytes.h"
#include "valcora/errors.h"
#include "valcora/types.h"

namespace valcora {

using Bytes = std::vector<u8>;
using ByteView = std::span<const u8>;
using MutableByteView = std::span<u8>;

// A caller's pointer and length. A null pointer is an empty view, whatever the length.
inline ByteView ViewOf(const u8* data, std::size_t size) {
    return data == nullptr ? ByteView{} : ByteView{data, size};
}

inline ByteView ViewOf(std::string_view text) {
    return {reinterpret_cast<const u8*>(text.data()), text.size()};
}

// A length as the pointer-and-length interfaces take it.
inline u32 LengthOf(ByteView bytes) {
    return static_cast<u32>(bytes.size());
}

inline SecureBytes SecureCopy(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

constexpr u8 HighByte(u32 value) {
    return static_cast<u8>(value >> 8);
}

constexpr u8 LowByte(u32 value) {
    return static_cast<u8>(value);
}

// Reads untrusted bytes front to back, and throws Error instead of passing their end.
template <class Error>
class BasicByteReader {
public:
    explicit BasicByteReader(ByteView bytes) : m_rest(bytes) {}

    [[nodiscard]] std::size_t Remaining() const { return m_rest.size(); }
    [[nodiscard]] bool AtEnd() const { return m_rest.empty(); }

    ByteView Take(std::size_t count) {
        if (count > m_rest.size()) {
            throw Error{};
        }
        const ByteView taken = m_rest.first(count);
        m_rest = m_rest.subspan(count);
        return taken;
    }
    ByteView Rest() { return Take(Remaining()); }
    void Skip(std::size_t count) { Take(count); }

    u8 U8() { return Take(1)[0]; }
    u16 U16() {
        const ByteView bytes = Take(2);
        return static_cast<u16>(bytes[0] << 8 | bytes[1]);
    }
    u32 U32() {
        const u32 high = U16();
        return high << 16 | U16();
    }
    u16 U16Le() {
        const ByteView bytes = Take(2);
        return static_cast<u16>(bytes[1] << 8 | bytes[0]);
    }
    u32 U32Le() {
        const u32 low = U16Le();
        return u32{U16Le()} << 16 | low;
    }

private:
    ByteView m_rest;
};

// For bytes that came from the card.
using ByteReader = BasicByteReader<ckeDeviceError>;

// Builds a byte string in storage that wipes itself.
class ByteWriter {
public:
    ByteWriter& U8(u8 value);
    ByteWriter& U16(u16 value) { return U8(HighByte(value)).U8(LowByte(value)); }
    ByteWriter& U32(u32 value) { return U16(static_cast<u16>(value >> 16)).U16(static_cast<u16>(value)); }
    ByteWriter& U16Le(u16 value) { return U8(LowByte(value)).U8(HighByte(value)); }
    ByteWriter& U32Le(u32 value) {
        return U16Le(static_cast<u16>(value)).U16Le(static_cast<u16>(value >> 16));
    }
    ByteWriter& Append(ByteView bytes);
    ByteWriter& Fill(std::size_t count, u8 value);

    [[nodiscard]] std::size_t Size() const { return m_bytes.size(); }
    [[nodiscard]] ByteView View() const { return m_bytes; }

    // Hands the bytes over and leaves the writer empty.
    SecureBytes Take() { return std::exchange(m_bytes, {}); }

private:
    SecureBytes m_bytes;
};

}  // namespace valcora
