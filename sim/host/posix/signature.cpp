#include "sim/host/signature.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <memory>

namespace valcora::sim {
namespace {

template <class Type>
using Owned = std::unique_ptr<Type, void (*)(Type*)>;

// Null for a modulus that OpenSSL refuses.
Owned<EVP_PKEY> PublicKey(ByteView modulus) {
    const Owned<BIGNUM> n{BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr), BN_free};
    const Owned<OSSL_PARAM_BLD> builder{OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free};
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_uint(builder.get(), OSSL_PKEY_PARAM_RSA_E, RSA_F4);
    const Owned<OSSL_PARAM> parameters{OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free};

    const Owned<EVP_PKEY_CTX> context{EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free};
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(context.get());
    EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, parameters.get());
    return {key, EVP_PKEY_free};
}

const u8* BytesOf(std::string_view text) {
    return reinterpret_cast<const u8*>(text.data());
}

}  // namespace

Bytes Sha256(std::string_view message) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(BytesOf(message), message.size(), digest.data());
    return digest;
}

bool IsSignatureOf(std::string_view message, ByteView signature, ByteView modulus) {
    const Owned<EVP_PKEY> key = PublicKey(modulus);
    const Owned<EVP_MD_CTX> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    return key != nullptr &&
           EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), BytesOf(message),
                            message.size()) == 1;
}

}  // namespace valcora::sim
