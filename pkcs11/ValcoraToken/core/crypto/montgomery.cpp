#include "core/crypto/montgomery.h"

namespace valcora {
namespace {

BigInteger CheckedModulus(BigInteger modulus) {
    if (modulus <= 1 || !modulus.Bit(0)) {
        throw ckeArgumentsBad{};
    }
    return modulus;
}

// Newton's iteration. An odd number is its own inverse in the low three bits, and each step doubles them.
u64 InverseOfOddWord(u64 word) {
    u64 inverse = word;
    for (std::size_t bits = 3; bits < words::kBits; bits *= 2) {
        inverse *= 2 - word * inverse;
    }
    return inverse;
}

}  // namespace

MontgomeryContext::MontgomeryContext(BigInteger modulus)
    : m_modulus(CheckedModulus(std::move(modulus))),
      m_nPrime(0 - InverseOfOddWord(m_modulus.Magnitude().front())),
      m_rSquared(Residue(BigInteger{1} << (2 * words::kBits * m_modulus.Magnitude().size()))) {}

WordArray MontgomeryContext::Residue(const BigInteger& value) const {
    const BigInteger reduced = value < m_modulus ? value : value % m_modulus;
    WordArray residue{reduced.Magnitude().begin(), reduced.Magnitude().end()};
    residue.resize(m_modulus.Magnitude().size());
    return residue;
}

void MontgomeryContext::Multiply(WordArray& x, WordView y) const {
    const WordView modulus = m_modulus.Magnitude();
    WordArray product = words::Multiply(x, y);

    // Multiples of the modulus clear the low half word by word. The carries belong to the high half and
    // wait in x.
    for (std::size_t i = 0; i < modulus.size(); ++i) {
        x[i] = words::AddProductTo(std::span{product}.subspan(i), modulus, product[i] * m_nPrime);
    }
    const u64 overflow = words::AddTo(x, WordView{product}.last(modulus.size()));

    // The sum is below twice the modulus. Whether it needs the subtraction depends on the secret, so the
    // subtraction is always made and then taken back by a factor, not by a branch.
    const u64 borrow = words::SubtractFrom(x, modulus);
    words::AddProductTo(x, modulus, borrow - overflow);
}

BigInteger MontgomeryContext::Exp(const BigInteger& base, const BigInteger& exponent) const {
    if (base.IsNegative() || exponent.IsNegative()) {
        throw ckeArgumentsBad{};
    }

    // The power is in Montgomery form and the result is not, so their product needs no conversion back.
    WordArray result = Residue(1);
    WordArray power = Residue(base);
    for (std::size_t bit = 0; bit < exponent.BitLength(); ++bit) {
        Multiply(power, bit == 0 ? m_rSquared : power);
        if (exponent.Bit(bit)) {
            Multiply(result, power);
        }
    }
    return {std::move(result), false};
}

BigInteger ModExp(const BigInteger& base, const BigInteger& exponent, const BigInteger& modulus) {
    return MontgomeryContext{modulus}.Exp(base, exponent);
}

}  // namespace valcora
