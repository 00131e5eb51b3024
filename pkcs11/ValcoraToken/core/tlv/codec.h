// The root of the TLV codec, its errors, and the tag and length fields as the card encodes them.
#pragma once

#include "core/bytes.h"

namespace valcora {

// A value or a length outside its bounds.
class TLVError {
public:
    virtual ~TLVError() = default;
};

struct TLVBuffer {
    // A read ran past the end of the input or of the enclosing value.
    class TLVBufferOutOfRangeError {};
};

using TLVReader = BasicByteReader<TLVBuffer::TLVBufferOutOfRangeError>;

class WritableObject {
public:
    virtual ~WritableObject() = default;

    // The number of bytes that Write appends now.
    [[nodiscard]] virtual u32 GetSize() const = 0;

    virtual void Write(ByteWriter& out) const = 0;

    // Parses the front of `in` and returns the number of bytes consumed. `available` is what is left of the
    // enclosing value; only a value without a size of its own needs it. A failure leaves the object partly
    // read.
    virtual u32 Read(TLVReader& in, u32 available) = 0;
};

// One byte, or two when the low five bits of the first are all set; never more.
class TLVTag final : public WritableObject {
public:
    // A number above 0xFF is a two-byte tag.
    explicit TLVTag(u16 value = 0) : m_value(value) {}

    // The tag at the front of `in`, which stays unread.
    static TLVTag Peek(TLVReader in);

    [[nodiscard]] u16 Value() const { return m_value; }

    [[nodiscard]] u32 GetSize() const override;
    void Write(ByteWriter& out) const override;
    u32 Read(TLVReader& in, u32 available) override;

    friend bool operator<(const TLVTag& left, const TLVTag& right) { return left.m_value < right.m_value; }

private:
    u16 m_value;
};

// The card expects the long form (81 n, 82 hi lo) even for small lengths. In what the card sends, any first
// byte but 81 and 82 is the length itself, 80 and 83..FF included.
class TLVLength final : public WritableObject {
public:
    static constexpr u32 kMax = 0xFFFF;

    // Throws TLVError above kMax.
    explicit TLVLength(std::size_t value = 0);

    [[nodiscard]] u32 Value() const { return m_value; }

    [[nodiscard]] u32 GetSize() const override;
    void Write(ByteWriter& out) const override;
    u32 Read(TLVReader& in, u32 available) override;

private:
    u16 m_value;
};

}  // namespace valcora
