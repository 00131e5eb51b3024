#include "core/crypto/big_integer.h"

#include <algorithm>
#include <bit>

namespace valcora {

BigInteger::BigInteger(WordArray magnitude, bool negative) : m_negative(negative) {
    while (!magnitude.empty() && magnitude.back() == 0) {
        magnitude.pop_back();
    }
    if (!magnitude.empty()) {
        m_magnitude = std::make_shared<const WordArray>(std::move(magnitude));
    }
}

BigInteger BigInteger::FromBytes(ByteView bytes) {
    WordArray magnitude(bytes.size() / sizeof(u64) + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        magnitude[i / sizeof(u64)] |= u64{bytes[bytes.size() - 1 - i]} << (8 * (i % sizeof(u64)));
    }
    return {std::move(magnitude), false};
}

void BigInteger::ToBytes(MutableByteView out) const {
    std::ranges::fill(out, u8{0});
    const std::size_t size = (BitLength() + 7) / 8;
    if (size > out.size()) {
        throw ckeBufferTooSmall{};
    }
    const WordView magnitude = Magnitude();
    for (std::size_t i = 0; i < size; ++i) {
        out[out.size() - 1 - i] = static_cast<u8>(magnitude[i / sizeof(u64)] >> (8 * (i % sizeof(u64))));
    }
}

std::size_t BigInteger::BitLength() const {
    return IsZero() ? 0 : Magnitude().size() * words::kBits - std::countl_zero(Magnitude().back());
}

bool BigInteger::Bit(std::size_t index) const {
    return index < BitLength() && (Magnitude()[index / words::kBits] >> (index % words::kBits) & 1) != 0;
}

std::strong_ordering operator<=>(const BigInteger& left, const BigInteger& right) {
    if (left.IsNegative() != right.IsNegative()) {
        return left.IsNegative() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return left.IsNegative() ? words::Compare(right.Magnitude(), left.Magnitude())
                             : words::Compare(left.Magnitude(), right.Magnitude());
}

bool operator==(const BigInteger& left, const BigInteger& right) {
    return std::is_eq(left <=> right);
}

BigInteger operator-(const BigInteger& value) {
    return {{value.Magnitude().begin(), value.Magnitude().end()}, !value.IsNegative()};
}

BigInteger operator+(const BigInteger& left, const BigInteger& right) {
    const bool leftIsSmaller = std::is_lt(words::Compare(left.Magnitude(), right.Magnitude()));
    const BigInteger& larger = leftIsSmaller ? right : left;
    const BigInteger& smaller = leftIsSmaller ? left : right;

    WordArray sum{larger.Magnitude().begin(), larger.Magnitude().end()};
    if (left.IsNegative() == right.IsNegative()) {
        sum.push_back(words::AddTo(sum, smaller.Magnitude()));
    } else {
        words::SubtractFrom(sum, smaller.Magnitude());
    }
    return {std::move(sum), larger.IsNegative()};
}

BigInteger operator-(const BigInteger& left, const BigInteger& right) {
    return left + -right;
}

BigInteger operator*(const BigInteger& left, const BigInteger& right) {
    return {words::Multiply(left.Magnitude(), right.Magnitude()), left.IsNegative() != right.IsNegative()};
}

BigInteger operator/(const BigInteger& dividend, const BigInteger& divisor) {
    return {words::Divide(dividend.Magnitude(), divisor.Magnitude()).quotient,
            dividend.IsNegative() != divisor.IsNegative()};
}

BigInteger operator%(const BigInteger& dividend, const BigInteger& divisor) {
    return {words::Divide(dividend.Magnitude(), divisor.Magnitude()).remainder, dividend.IsNegative()};
}

BigInteger operator<<(const BigInteger& value, std::size_t bits) {
    return {words::ShiftLeft(value.Magnitude(), bits), value.IsNegative()};
}

BigInteger operator>>(const BigInteger& value, std::size_t bits) {
    return {words::ShiftRight(value.Magnitude(), bits), value.IsNegative()};
}

BigInteger ModInverse(const BigInteger& value, const BigInteger& modulus) {
    if (value <= 0 || value >= modulus) {
        throw ckeArgumentsBad{};
    }

    // Euclid's algorithm, keeping factor * value = remainder mod modulus for both pairs.
    BigInteger remainder = modulus;
    BigInteger nextRemainder = value;
    BigInteger factor = 0;
    BigInteger nextFactor = 1;
    while (!nextRemainder.IsZero()) {
        const BigInteger quotient = remainder / nextRemainder;
        remainder = std::exchange(nextRemainder, remainder - quotient * nextRemainder);
        factor = std::exchange(nextFactor, factor - quotient * nextFactor);
    }
    if (remainder != 1) {
        throw ckeArgumentsBad{};
    }
    return factor.IsNegative() ? factor + modulus : factor;
}

}  // namespace valcora
