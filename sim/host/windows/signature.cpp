#include "sim/host/signature.h"

#include <windows.h>

// Needs windows.h before it.
#include <bcrypt.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace valcora::sim {
namespace {

constexpr std::size_t kSha256Size = 32;

auto OpenAlgorithm(const wchar_t* name) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, name, nullptr, 0) != 0) {
        throw std::runtime_error("the system lacks an algorithm");
    }
    const auto close = [](void* handle) { BCryptCloseAlgorithmProvider(handle, 0); };
    return std::unique_ptr<void, decltype(close)>{algorithm, close};
}

ULONG SizeOf(ByteView bytes) {
    return static_cast<ULONG>(bytes.size());
}

Bytes PublicKeyBlob(ByteView modulus) {
    const Bytes exponent = {0x01, 0x00, 0x01};
    const BCRYPT_RSAKEY_BLOB header{.Magic = BCRYPT_RSAPUBLIC_MAGIC,
                                    .BitLength = 8 * SizeOf(modulus),
                                    .cbPublicExp = SizeOf(exponent),
                                    .cbModulus = SizeOf(modulus)};
    Bytes blob(sizeof header);
    std::memcpy(blob.data(), &header, sizeof header);
    blob.insert(blob.end(), exponent.begin(), exponent.end());
    blob.insert(blob.end(), modulus.begin(), modulus.end());
    return blob;
}

}  // namespace

Bytes Sha256(std::string_view message) {
    Bytes input(message.begin(), message.end());
    Bytes digest(kSha256Size);
    if (BCryptHash(OpenAlgorithm(BCRYPT_SHA256_ALGORITHM).get(), nullptr, 0, input.data(), SizeOf(input),
                   digest.data(), SizeOf(digest)) != 0) {
        throw std::runtime_error("the system cannot hash");
    }
    return digest;
}

bool IsSignatureOf(std::string_view message, ByteView signature, ByteView modulus) {
    const auto rsa = OpenAlgorithm(BCRYPT_RSA_ALGORITHM);
    Bytes blob = PublicKeyBlob(modulus);
    Bytes digest = Sha256(message);
    Bytes signatureCopy(signature.begin(), signature.end());

    BCRYPT_KEY_HANDLE key = nullptr;
    if (BCryptImportKeyPair(rsa.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, &key, blob.data(), SizeOf(blob), 0) !=
        0) {
        return false;
    }
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    const NTSTATUS verdict =
        BCryptVerifySignature(key, &padding, digest.data(), SizeOf(digest), signatureCopy.data(),
                              SizeOf(signatureCopy), BCRYPT_PAD_PKCS1);
    BCryptDestroyKey(key);
    return verdict == 0;
}

}  // namespace valcora::sim
