/*
 * Wraps an OpenSSL key pair as a host RSA key that can export its public part and decrypt a block
 * in place. AdoptOpenSslKey is the way in, and the smart pointers free what OpenSSL allocates on
 * each path out.
 */
#include "platform/posix/openssl_rsa_key.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace valcora::platform {
namespace {

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using ContextPointer = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using NumberPointer = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

class OpenSslRsaKey final : public HostRsaKey {
public:
    explicit OpenSslRsaKey(KeyPointer key) : m_key(std::move(key)) {}

    [[nodiscard]] std::optional<RsaPublicPart> ExportPublicPart() const override {
        const NumberPointer modulus = Number(OSSL_PKEY_PARAM_RSA_N);
        const NumberPointer exponent = Number(OSSL_PKEY_PARAM_RSA_E);
        // The exponent has to fit the 32-bit field; the common 65537 takes 17 bits.
        if (modulus == nullptr || exponent == nullptr || BN_num_bits(exponent.get()) > 32) {
            return std::nullopt;
        }
        RsaPublicPart part{std::vector<u8>(BN_num_bytes(modulus.get())),
                           static_cast<u32>(BN_get_word(exponent.get()))};
        // Big-endian and without leading zeros, which is why BN_num_bytes gives the exact size.
        BN_bn2bin(modulus.get(), part.modulus.data());
        return part;
    }

    [[nodiscard]] std::optional<std::size_t> Decrypt(std::span<u8> block) const override {
        // The block must be as long as the modulus, 256 bytes for a 2048-bit key.
        if (block.size() != static_cast<std::size_t>(EVP_PKEY_get_size(m_key.get()))) {
            return std::nullopt;
        }
        // The message is written over the block, so the input is copied first.
        const std::vector<u8> cryptogram(block.begin(), block.end());
        // Goes in as the room in the block and comes out as the length of the message.
        std::size_t length = block.size();

        // The thread's error queue is the host's too; a bad block must leave nothing in it.
        ERR_set_mark();
        const ContextPointer context{EVP_PKEY_CTX_new(m_key.get(), nullptr), EVP_PKEY_CTX_free};
        const bool decrypted =
            context != nullptr && PrepareDecryption(context.get()) &&
            EVP_PKEY_decrypt(context.get(), block.data(), &length, cryptogram.data(), cryptogram.size()) > 0;
        ERR_pop_to_mark();
        return decrypted ? std::optional{length} : std::nullopt;
    }

private:
    static bool PrepareDecryption(EVP_PKEY_CTX* context) {
        if (EVP_PKEY_decrypt_init(context) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) <= 0) {
            return false;
        }
        // From 3.2 on OpenSSL answers bad padding with a made-up message, which would then be presented to
        // the card as a ticket. Earlier versions refuse the setting, and do not need it.
        EVP_PKEY_CTX_ctrl_str(context, "rsa_pkcs1_implicit_rejection", "0");
        return true;
    }

    // OpenSSL allocates the number because the pointer passed in is null. It stays null on
    // failure, which callers have to check.
    NumberPointer Number(const char* name) const {
        BIGNUM* number = nullptr;
        EVP_PKEY_get_bn_param(m_key.get(), name, &number);
        return {number, BN_free};
    }

    KeyPointer m_key;
};

}  // namespace

std::unique_ptr<HostRsaKey> AdoptOpenSslKey(EVP_PKEY* key) {
    // Owned from the first line, so the key is freed even if creating the object throws.
    KeyPointer owned{key, EVP_PKEY_free};
    return owned == nullptr ? nullptr : std::make_unique<OpenSslRsaKey>(std::move(owned));
}

}  // namespace valcora::platform
