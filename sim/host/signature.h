// The system's own cryptography (OpenSSL, or Windows' CNG), as a check on what the card computes.
#pragma once

#include "sim/host/templates.h"

namespace valcora::sim {

// What Host::Sign takes: the message's SHA-256 digest inside its DigestInfo.
Bytes Sha256DigestInfo(std::string_view message);

// Whether this is the message's PKCS #1 v1.5 signature with SHA-256, under the modulus and 65537.
bool IsSignatureOf(std::string_view message, ByteView signature, ByteView modulus);

// The system's part of the former.
Bytes Sha256(std::string_view message);

}  // namespace valcora::sim
