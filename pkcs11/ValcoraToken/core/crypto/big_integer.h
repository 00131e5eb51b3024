// Signed integers of any size. An argument outside an operation's domain gives ckeArgumentsBad.
#pragma once

#include <compare>
#include <memory>

#include "core/crypto/word_array.h"

namespace valcora {

// Copies share their words, which never change and are wiped when the last copy goes.
class BigInteger {
public:
    BigInteger() = default;
    BigInteger(u64 value) : BigInteger(WordArray{value}, false) {}
    BigInteger(WordArray magnitude, bool negative);

    // The non-negative value of big-endian bytes.
    static BigInteger FromBytes(ByteView bytes);

    // Fills `out` with the magnitude, big-endian and right-aligned. ckeBufferTooSmall when it does not fit.
    void ToBytes(MutableByteView out) const;

    // Lets go of the words; the value becomes 0.
    void Release() noexcept { m_magnitude.reset(); }

    [[nodiscard]] bool IsZero() const { return m_magnitude == nullptr; }
    [[nodiscard]] bool IsNegative() const { return m_negative && !IsZero(); }

    // These three look at the magnitude, which has no zero word at its top.
    [[nodiscard]] WordView Magnitude() const { return IsZero() ? WordView{} : WordView{*m_magnitude}; }
    [[nodiscard]] std::size_t BitLength() const;
    [[nodiscard]] bool Bit(std::size_t index) const;

private:
    std::shared_ptr<const WordArray> m_magnitude;  // Null for 0.
    bool m_negative = false;
};

std::strong_ordering operator<=>(const BigInteger& left, const BigInteger& right);
bool operator==(const BigInteger& left, const BigInteger& right);

BigInteger operator-(const BigInteger& value);
BigInteger operator+(const BigInteger& left, const BigInteger& right);
BigInteger operator-(const BigInteger& left, const BigInteger& right);
BigInteger operator*(const BigInteger& left, const BigInteger& right);

// Rounds toward zero, so the remainder takes the sign of the dividend.
BigInteger operator/(const BigInteger& dividend, const BigInteger& divisor);
BigInteger operator%(const BigInteger& dividend, const BigInteger& divisor);

// Shift the magnitude and keep the sign.
BigInteger operator<<(const BigInteger& value, std::size_t bits);
BigInteger operator>>(const BigInteger& value, std::size_t bits);

// The i in 0..modulus-1 with i * value = 1 mod modulus, for 0 < value < modulus without a common factor.
BigInteger ModInverse(const BigInteger& value, const BigInteger& modulus);

}  // namespace valcora
