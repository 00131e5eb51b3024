// Primitive TLV values. A value has no tag and no length: the data object that holds it supplies them.
// Strings carry PINs and keys, so their storage wipes itself.
#pragma once

#include "core/tlv/codec.h"

namespace valcora {

class TLVValue : public WritableObject {};

// A big-endian number. It reads its own width, whatever is available.
template <class Number>
class TLVNumberValue : public TLVValue {
public:
    explicit TLVNumberValue(Number value = 0) : m_value(value) {}

    [[nodiscard]] Number Value() const { return m_value; }
    void SetValue(Number value) { m_value = value; }

    [[nodiscard]] u32 GetSize() const override { return sizeof(Number); }

    void Write(ByteWriter& out) const override {
        for (std::size_t byte = sizeof(Number); byte-- > 0;) {
            out.U8(LowByte(m_value >> (8 * byte)));
        }
    }

    u32 Read(TLVReader& in, u32 /*available*/) override {
        for (const u8 byte : in.Take(sizeof(Number))) {
            m_value = static_cast<Number>(m_value << 8 | byte);
        }
        return sizeof(Number);
    }

private:
    Number m_value;
};

using TLVByteValue = TLVNumberValue<u8>;
using TLVShortValue = TLVNumberValue<u16>;
using TLVIntValue = TLVNumberValue<u32>;

// What the two kinds of string share. A string starts as spaces at its largest size.
class TLVStringValue : public TLVValue {
public:
    [[nodiscard]] ByteView Value() const { return m_bytes; }

    [[nodiscard]] u32 GetSize() const override { return LengthOf(m_bytes); }
    void Write(ByteWriter& out) const override { out.Append(m_bytes); }

protected:
    // Replaces the value by `bytes`, padded with spaces to `size`.
    void Assign(ByteView bytes, std::size_t size);

private:
    SecureBytes m_bytes;
};

// Always exactly its declared size.
class TLVFixedStringValue final : public TLVStringValue {
public:
    class IllegalSizeClass : public TLVError {};

    // Throws IllegalSizeClass unless size > 0.
    explicit TLVFixedStringValue(i32 size);

    // Pads with spaces. Too many bytes throw IllegalSizeClass and change nothing.
    void SetValue(ByteView bytes);

    u32 Read(TLVReader& in, u32 available) override;
};

class TLVDynamicStringValue final : public TLVStringValue {
public:
    class IllegalSizeClass : public TLVError {};

    // Throws IllegalSizeClass unless 0 <= minSize < maxSize.
    TLVDynamicStringValue(i32 minSize, i32 maxSize);

    // Throws IllegalSizeClass outside the bounds: before the value is replaced when `bytes` is too long,
    // after it when too short.
    void SetValue(ByteView bytes);

    // Takes what is available, but no more than the current value's length; so read into a fresh object.
    u32 Read(TLVReader& in, u32 available) override;

private:
    std::size_t m_minSize;
    std::size_t m_maxSize;
};

}  // namespace valcora
