#include "cardapi/key_wrapping.h"

#include "cardapi/card_layout.h"
#include "cardapi/pin_policy.h"
#include "core/crypto/des_engine.h"
#include "core/crypto/rsa.h"

namespace valcora {
namespace {

constexpr u8 kEncryptionBlockType = 0x02;
constexpr std::size_t kBlockFramingSize = 3;

}  // namespace

Bytes ReadImportModulus(ICardAPI& card) {
    Bytes modulus(kImportModulusSize);
    u32 length = LengthOf(modulus);
    card.GetRSAPublicModulus(FIDInMFPathFID{card_key::kImportRsa}, modulus.data(), &length);
    modulus.resize(length);
    return modulus;
}

Bytes WrapWithPublicKey(const WrappingKey& key, ByteView payload) {
    const std::size_t blockSize = key.modulus.size();
    // With a leading zero the modulus would be smaller than the block.
    if (blockSize < payload.size() + kWrappingOverhead || key.modulus.front() == 0) {
        throw ckeArgumentsBad{};
    }
    SecureBytes padding(blockSize - payload.size() - kBlockFramingSize);
    FillNonZeroRandom(padding);
    ByteWriter block;
    block.U8(0).U8(kEncryptionBlockType).Append(padding).U8(0).Append(payload);

    Bytes wrapped(blockSize);
    RsaPublicOperation(MakeRsaPublicKey(key.exponent, key.modulus), BigInteger::FromBytes(block.View()))
        .ToBytes(wrapped);
    return wrapped;
}

Bytes WrapPin(const WrappingKey& key, ByteView pin) {
    RequireStorablePin(pin);
    return WrapWithPublicKey(key,
                             ByteWriter{}.Append(pin).Fill(card_key::kMaxPinLength - pin.size(), 0).View());
}

SessionKey::SessionKey() {
    FillNonZeroRandom(m_value);
}

Bytes SessionKey::Encrypt(ByteView plain) const {
    const std::span<const u8, kSize> keys{m_value};
    Bytes encrypted(plain.size());
    TripleDes3KeyEncryptEcb(keys.first<kDesKeySize>(), keys.subspan<kDesKeySize, kDesKeySize>(),
                            keys.last<kDesKeySize>(), plain, encrypted);
    return encrypted;
}

}  // namespace valcora
