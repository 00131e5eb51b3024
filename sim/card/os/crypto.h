// The card's symmetric cryptography, by OpenSSL. A failure of OpenSSL itself is a std::runtime_error.
#pragma once

#include "sim/card/file.h"

namespace valcora::sim::os {

enum class Direction : u8 { Encrypt, Decrypt };

// The values are the card's algorithm numbers.
enum class DigestAlgorithm : u8 { Sha1 = 1, Md5 = 2, Sha256 = 4, Sha384 = 5, Sha512 = 6 };

inline constexpr std::size_t kDesBlockSize = 8;
inline constexpr std::size_t kAesBlockSize = 16;

// DES (8, 16 or 24 key bytes: single, two-key or three-key) or AES over whole blocks: CBC, or ECB without
// `iv`.
Bytes Cipher(KeyType type, ByteView key, Direction direction, ByteView data, ByteView iv = {});

Bytes Digest(DigestAlgorithm algorithm, ByteView data);
Bytes HmacSha1(ByteView key, ByteView data);
Bytes RandomBytes(std::size_t count);

// The checksum of a fingerprint record: CRC-16/MCRF4XX.
u16 Crc16(ByteView data);

void CheckOpenSsl(bool succeeded);

}  // namespace valcora::sim::os
