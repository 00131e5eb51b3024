// A short-lived RSA key pair whose private part stays inside the system's cryptographic service.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "valcora/types.h"

namespace valcora::platform {

struct RsaPublicPart {
    std::vector<u8> modulus;  // Big-endian.
    u32 exponent = 0;
};

class HostRsaKey {
public:
    HostRsaKey() = default;
    HostRsaKey(const HostRsaKey&) = delete;
    HostRsaKey& operator=(const HostRsaKey&) = delete;
    virtual ~HostRsaKey() = default;

    [[nodiscard]] virtual std::optional<RsaPublicPart> ExportPublicPart() const = 0;

    // Replaces a big-endian PKCS #1 v1.5 type-2 block by its message, and returns the message's length.
    [[nodiscard]] virtual std::optional<std::size_t> Decrypt(std::span<u8> block) const = 0;
};

// Null on failure.
std::unique_ptr<HostRsaKey> GenerateHostRsaKey(u32 bits);

}  // namespace valcora::platform
