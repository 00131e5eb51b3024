// The host RSA key in OpenSSL.
#pragma once

#include <openssl/types.h>

#include "platform/host_rsa_key.h"

namespace valcora::platform {

// Takes the key pair over. Null for a null key.
std::unique_ptr<HostRsaKey> AdoptOpenSslKey(EVP_PKEY* key);

}  // namespace valcora::platform
