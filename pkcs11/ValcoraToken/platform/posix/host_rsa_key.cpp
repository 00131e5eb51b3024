/*
 * Generates an RSA key pair through OpenSSL; when that fails, the null passes through
 * AdoptOpenSslKey.
 */
#include "platform/host_rsa_key.h"

#include <openssl/evp.h>

#include "platform/posix/openssl_rsa_key.h"

namespace valcora::platform {

std::unique_ptr<HostRsaKey> GenerateHostRsaKey(u32 bits) {
    return AdoptOpenSslKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{bits}));
}

}  // namespace valcora::platform
