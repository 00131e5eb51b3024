#include "platform/host_rsa_key.h"

#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <cstring>

namespace valcora::platform {
namespace {

// The start of a PUBLICKEYBLOB. The modulus follows; like all CryptoAPI numbers it is little-endian.
struct PublicBlobHeader {
    BLOBHEADER blob;
    RSAPUBKEY key;
};
static_assert(sizeof(PublicBlobHeader) == 20);

class CryptoApiRsaKey final : public HostRsaKey {
public:
    ~CryptoApiRsaKey() override {
        if (m_key != 0) {
            CryptDestroyKey(m_key);
        }
        if (m_provider != 0) {
            CryptReleaseContext(m_provider, 0);
        }
    }

    // A verification context has no container, so the key is never stored.
    bool Generate(u32 bits) {
        return bits <= 0xFFFF &&
               CryptAcquireContextA(&m_provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
               CryptGenKey(m_provider, AT_KEYEXCHANGE, bits << 16, &m_key);
    }

    [[nodiscard]] std::optional<RsaPublicPart> ExportPublicPart() const override {
        const std::vector<u8> blob = ExportPublicBlob();
        PublicBlobHeader header{};
        if (blob.size() < sizeof header) {
            return std::nullopt;
        }
        std::memcpy(&header, blob.data(), sizeof header);
        const std::size_t modulusSize = header.key.bitlen / 8;
        if (header.blob.bType != PUBLICKEYBLOB || blob.size() - sizeof header < modulusSize) {
            return std::nullopt;
        }
        const auto modulus = std::span{blob}.subspan(sizeof header, modulusSize);
        return RsaPublicPart{{modulus.rbegin(), modulus.rend()}, header.key.pubexp};
    }

    [[nodiscard]] std::optional<std::size_t> Decrypt(std::span<u8> block) const override {
        std::ranges::reverse(block);
        auto length = static_cast<DWORD>(block.size());
        if (block.empty() || !CryptDecrypt(m_key, 0, TRUE, 0, block.data(), &length)) {
            return std::nullopt;
        }
        return length;
    }

private:
    // Empty on failure.
    [[nodiscard]] std::vector<u8> ExportPublicBlob() const {
        DWORD size = 0;
        if (!CryptExportKey(m_key, 0, PUBLICKEYBLOB, 0, nullptr, &size)) {
            return {};
        }
        std::vector<u8> blob(size);
        blob.resize(CryptExportKey(m_key, 0, PUBLICKEYBLOB, 0, blob.data(), &size) ? size : 0);
        return blob;
    }

    HCRYPTPROV m_provider = 0;
    HCRYPTKEY m_key = 0;
};

}  // namespace

std::unique_ptr<HostRsaKey> GenerateHostRsaKey(u32 bits) {
    auto key = std::make_unique<CryptoApiRsaKey>();
    return key->Generate(bits) ? std::move(key) : nullptr;
}

}  // namespace valcora::platform
