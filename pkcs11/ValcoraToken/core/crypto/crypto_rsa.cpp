#include "core/crypto/crypto_rsa.h"

#include <algorithm>

#include "core/bytes.h"

namespace valcora::CryptoServices {
namespace {

void Require(bool condition) {
    if (!condition) {
        throw ckeGeneralError{};
    }
}

void HandOut(ByteView value, u8* out, u32* len) {
    Require(len != nullptr);
    if (std::exchange(*len, LengthOf(value)) < value.size()) {
        throw ckeBufferTooSmall{};
    }
    if (out != nullptr) {
        std::ranges::copy(value, out);
    }
}

}  // namespace

void CCryptoRSA::GenerateKeyPair(u32 bits) {
    m_key.reset();
    Require(bits != 0 && bits % 16 == 0);
    auto key = platform::GenerateHostRsaKey(bits);
    Require(key != nullptr);
    auto publicPart = key->ExportPublicPart();
    Require(publicPart && publicPart->modulus.size() == bits / 8);
    m_publicPart = std::move(*publicPart);
    m_key = std::move(key);
}

void CCryptoRSA::GetModulus(u8* out, u32* len) {
    Require(m_key != nullptr);
    HandOut(m_publicPart.modulus, out, len);
}

void CCryptoRSA::GetPublicExponent(u8* out, u32* len) {
    Require(m_key != nullptr);
    HandOut(ByteWriter{}.U32(m_publicPart.exponent).View(), out, len);
}

void CCryptoRSA::Decrypt(u8* data, u32* len) {
    Require(m_key != nullptr && data != nullptr && len != nullptr);
    const auto length = m_key->Decrypt({data, *len});
    Require(length.has_value());
    *len = static_cast<u32>(*length);
}

}  // namespace valcora::CryptoServices
