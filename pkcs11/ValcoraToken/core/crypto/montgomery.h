// Modular exponentiation by Montgomery multiplication. Its time depends on the exponent: it is meant for
// public exponents only.
#pragma once

#include "core/crypto/big_integer.h"

namespace valcora {

// R is 2^64 to the power of the modulus's word count.
class MontgomeryContext {
public:
    // ckeArgumentsBad unless the modulus is odd and above 1.
    explicit MontgomeryContext(BigInteger modulus);

    // base^exponent mod the modulus; ckeArgumentsBad when either is negative.
    [[nodiscard]] BigInteger Exp(const BigInteger& base, const BigInteger& exponent) const;

private:
    // `value` mod the modulus, in as many words as the modulus has.
    [[nodiscard]] WordArray Residue(const BigInteger& value) const;

    // x = x * y / R mod the modulus, for residues; y may be x.
    void Multiply(WordArray& x, WordView y) const;

    BigInteger m_modulus;
    u64 m_nPrime;          // -1 / modulus mod 2^64.
    WordArray m_rSquared;  // Multiplying by it takes a residue into Montgomery form.
};

BigInteger ModExp(const BigInteger& base, const BigInteger& exponent, const BigInteger& modulus);

}  // namespace valcora
