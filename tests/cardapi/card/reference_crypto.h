// OpenSSL as the second opinion on what the card computes.
#pragma once

#include "core/bytes.h"

namespace valcora::test {

// A fixed key with the public exponent 65537, and two private exponents that both fit it.
struct RsaTestKey {
    Bytes modulus;
    Bytes primes;
    Bytes fullExponent;   // As long as the modulus.
    Bytes shortExponent;  // Shorter.
};

// Of 1024 or 2048 bits.
RsaTestKey MakeRsaTestKey(int bits);

// PKCS #1 v1.5 over `data` as it is, under the exponent 65537.
bool SignatureVerifies(ByteView modulus, ByteView data, ByteView signature);

// The algorithms go by OpenSSL's names. No padding is added.
Bytes Encrypted(const char* cipher, ByteView key, ByteView data, ByteView iv = {});
Bytes DigestOf(const char* algorithm, ByteView data);

}  // namespace valcora::test
