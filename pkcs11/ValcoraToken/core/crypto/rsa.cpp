#include "core/crypto/rsa.h"

#include "core/crypto/montgomery.h"
#include "platform/random.h"

namespace valcora {
namespace {

constexpr std::size_t kMaxExponentSize = 8;

}  // namespace

RsaPublicKey MakeRsaPublicKey(ByteView exponent, ByteView modulus) {
    if (exponent.empty() || exponent.size() > kMaxExponentSize) {
        throw ckeArgumentsBad{};
    }
    return {BigInteger::FromBytes(modulus), BigInteger::FromBytes(exponent)};
}

BigInteger RsaPublicOperation(const RsaPublicKey& key, const BigInteger& x) {
    return ModExp(x, key.exponent, key.modulus);
}

void FillRandom(MutableByteView out) {
    if (!out.empty() && !platform::FillSecureRandom(out)) {
        throw ckeGeneralError{};
    }
}

void FillNonZeroRandom(MutableByteView out) {
    FillRandom(out);
    for (u8& byte : out) {
        while (byte == 0) {
            FillRandom({&byte, 1});
        }
    }
}

}  // namespace valcora
