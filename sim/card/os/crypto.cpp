#include "sim/card/os/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "sim/card/os/wire.h"

namespace valcora::sim::os {
namespace {

constexpr std::size_t kTripleDesKeySize = 24;

// K becomes K K K, and K1 K2 becomes K1 K2 K1.
Bytes AsTripleDesKey(ByteView key) {
    Bytes expanded(kTripleDesKeySize);
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        expanded[i] = key[i % key.size()];
    }
    return expanded;
}

const EVP_CIPHER* CipherFor(KeyType type, std::size_t keySize, bool cbc) {
    if (type == KeyType::Des) {
        return cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb();
    }
    switch (keySize) {
        case 16:
            return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
        case 24:
            return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
        case 32:
            return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
        default:
            throw Refusal{sw::kWrongState};
    }
}

const EVP_MD* DigestFor(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::Sha1:
            return EVP_sha1();
        case DigestAlgorithm::Md5:
            return EVP_md5();
        case DigestAlgorithm::Sha256:
            return EVP_sha256();
        case DigestAlgorithm::Sha384:
            return EVP_sha384();
        case DigestAlgorithm::Sha512:
            return EVP_sha512();
    }
    throw Refusal{sw::kWrongParameters};
}

}  // namespace

void CheckOpenSsl(bool succeeded) {
    if (!succeeded) {
        throw std::runtime_error("simulated card: an OpenSSL call failed");
    }
}

Bytes Cipher(KeyType type, ByteView key, Direction direction, ByteView data, ByteView iv) {
    Require(!key.empty(), sw::kWrongState);
    const EVP_CIPHER* cipher = CipherFor(type, key.size(), !iv.empty());
    Require(data.size() % EVP_CIPHER_get_block_size(cipher) == 0, sw::kWrongLength);
    if (data.empty()) {
        return {};
    }

    const Bytes fullKey = type == KeyType::Des ? AsTripleDesKey(key) : ToBytes(key);
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    Bytes out(data.size());
    int written = 0;
    CheckOpenSsl(context != nullptr &&
                 EVP_CipherInit_ex(context.get(), cipher, nullptr, fullKey.data(), iv.data(),
                                   direction == Direction::Encrypt) == 1 &&
                 EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
                 EVP_CipherUpdate(context.get(), out.data(), &written, data.data(),
                                  static_cast<int>(data.size())) == 1);
    return out;
}

Bytes Digest(DigestAlgorithm algorithm, ByteView data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    CheckOpenSsl(EVP_Digest(data.data(), data.size(), out.data(), &size, DigestFor(algorithm), nullptr) == 1);
    out.resize(size);
    return out;
}

Bytes HmacSha1(ByteView key, ByteView data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    CheckOpenSsl(HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
                      out.data(), &size) != nullptr);
    out.resize(size);
    return out;
}

Bytes RandomBytes(std::size_t count) {
    Bytes out(count);
    CheckOpenSsl(RAND_bytes(out.data(), static_cast<int>(count)) == 1);
    return out;
}

u16 Crc16(ByteView data) {
    constexpr unsigned kReflectedPolynomial = 0x8408;
    unsigned crc = 0xFFFF;
    for (const u8 byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
        }
    }
    return static_cast<u16>(crc);
}

}  // namespace valcora::sim::os
