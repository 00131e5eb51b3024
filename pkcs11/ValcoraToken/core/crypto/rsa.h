// The raw RSA public-key operation, with which secrets are wrapped for the card, and its padding bytes.
#pragma once

#include "core/crypto/big_integer.h"

namespace valcora {

struct RsaPublicKey {
    BigInteger modulus;
    BigInteger exponent;
};

// From big-endian bytes. ckeArgumentsBad unless the exponent has 1 to 8 bytes.
RsaPublicKey MakeRsaPublicKey(ByteView exponent, ByteView modulus);

// x^exponent mod modulus; the padding is the caller's. ckeArgumentsBad for a modulus that is even or 1.
BigInteger RsaPublicOperation(const RsaPublicKey& key, const BigInteger& x);

// From the platform's secure generator, whose failure is ckeGeneralError. The second gives bytes 1..255.
void FillRandom(MutableByteView out);
void FillNonZeroRandom(MutableByteView out);

}  // namespace valcora
