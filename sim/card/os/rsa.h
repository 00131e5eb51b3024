// RSA over OpenSSL's big numbers. Unusable keys and inputs refuse the command.
#pragma once

#include <optional>

#include "sim/card/file.h"

namespace valcora::sim::os {

// The block types of PKCS #1 v1.5.
enum class BlockType : u8 { Signature = 1, Encryption = 2 };

// Numbers lose their leading zeros. An exponent of 0, as the host writes a missing one, becomes empty.
RsaKey PublicRsaKey(ByteView modulus, ByteView exponent);
// `primes` is p and q, of equal length, one after the other. One of the exponents may be empty.
RsaKey RsaKeyFromPrimes(ByteView primes, ByteView publicExponent, ByteView privateExponent = {});
// The public exponent is found by trying the usual ones.
RsaKey RsaKeyFromPrivateExponent(ByteView modulus, ByteView privateExponent);
// With `readyMadeIndex`, takes that pair of stored primes if there is one.
RsaKey GenerateRsaKey(u32 bits, ByteView publicExponent, std::optional<u32> readyMadeIndex);

// Block and result are as long as the modulus.
Bytes RsaPublicOperation(const RsaKey& key, ByteView block);
Bytes RsaPrivateOperation(const RsaKey& key, ByteView block);

Bytes PadBlock(BlockType type, ByteView payload, std::size_t blockSize);
std::optional<Bytes> UnpadBlock(BlockType type, ByteView block);

}  // namespace valcora::sim::os
