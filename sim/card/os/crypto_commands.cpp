// Computing with keys, reading their public parts, and digests.
#include <algorithm>
#include <utility>

#include "sim/card/os/commands.h"
#include "sim/card/os/crypto.h"
#include "sim/card/os/rsa.h"

namespace valcora::sim::os {
namespace {

// P1 and P2 of the RSA command.
constexpr u8 kExponentiateAndUnpad = 0x00;
constexpr u8 kPadAndExponentiate = 0x01;
constexpr u8 kReadPublicPart = 0x02;
constexpr u8 kRaw = 0x00;
constexpr u8 kPkcs1 = 0x01;
constexpr u8 kPublicTemplate = 0x82;
constexpr u8 kExponent = 0x90;
constexpr u8 kModulus = 0x91;

constexpr u8 kSignedDataTag = 0x9A;
constexpr u8 kSignatureTag = 0x9E;

// P1 of the DES and AES command.
constexpr u8 kEncrypt = 0x00;
constexpr u8 kDecrypt = 0x01;
constexpr u8 kMac = 0x02;

// P2 of the digest command.
constexpr u8 kOfData = 0x80;
constexpr u8 kOfKey = 0x89;
constexpr u8 kKeyIdTag = 0x36;

Bytes ReadPublicTemplate(Context& card, u8 finger) {
    const std::map<u8, Finger>& fingers = As(KeyType::Fingers, card.CurrentEf()).key.fingers;
    Require(fingers.contains(finger), sw::kObjectNotFound);
    Bytes out;
    AppendObject(out, kPublicTemplate, fingers.at(finger).publicTemplate);
    return out;
}

Bytes PadAndExponentiate(const RsaKey& key, bool padded, ByteView input) {
    const BlockType type = key.isPrivate ? BlockType::Signature : BlockType::Encryption;
    const Bytes block = padded ? PadBlock(type, input, key.n.size()) : ToBytes(input);
    return key.isPrivate ? RsaPrivateOperation(key, block) : RsaPublicOperation(key, block);
}

Bytes ExponentiateAndUnpad(const RsaKey& key, bool padded, ByteView input) {
    const Bytes block = key.isPrivate ? RsaPrivateOperation(key, input) : RsaPublicOperation(key, input);
    const auto result =
        padded ? UnpadBlock(key.isPrivate ? BlockType::Encryption : BlockType::Signature, block) : block;
    Require(result.has_value(), sw::kWrongData);
    return *result;
}

void VerifySignature(const RsaKey& key, bool padded, BodyReader body) {
    const ByteView data = body.Object(kSignedDataTag);
    const ByteView signature = body.Object(kSignatureTag);
    body.End();
    const Bytes expected = padded ? PadBlock(BlockType::Signature, data, key.n.size()) : ToBytes(data);
    Require(RsaPublicOperation(key, signature) == expected, sw::kMismatch);
}

const File& SecretKey(Context& card, const KeyRef& key, u8 operation) {
    const File& file = card.KeyFile(key);
    Require(file.key.type == KeyType::Des || file.key.type == KeyType::Aes, sw::kWrongFileType);
    card.Authorize(file, operation);
    return file;
}

bool Offers(const Capabilities& can, DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::Sha1:
            return can.sha1;
        case DigestAlgorithm::Md5:
            return can.md5;
        case DigestAlgorithm::Sha256:
            return can.sha256;
        case DigestAlgorithm::Sha384:
            return can.sha384;
        case DigestAlgorithm::Sha512:
            return can.sha512;
    }
    return false;
}

ByteView DigestInput(Context& card, const Apdu& apdu) {
    if (apdu.p2 == kOfData) {
        return apdu.data;
    }
    Require(apdu.p2 == kOfKey, sw::kWrongParameters);
    BodyReader body(apdu.data);
    const u16 id = ToU16(body.Object(kKeyIdTag));
    body.End();
    return SecretKey(card, {card.session.df, id}, mode::kEncipher).key.secret;
}

}  // namespace

Bytes AsymmetricOperation(Context& card, const Apdu& apdu) {
    if (apdu.p2 == kPublicTemplate) {
        return ReadPublicTemplate(card, FingerOf(apdu));
    }
    const File& file = As(KeyType::Rsa, card.CurrentEf());
    const RsaKey& key = file.key.rsa;
    Require(!key.n.empty(), sw::kWrongState);
    if (apdu.p1 == kReadPublicPart) {
        Require(apdu.p2 == kModulus || apdu.p2 == kExponent, sw::kWrongParameters);
        return apdu.p2 == kModulus ? key.n : key.e;
    }

    Require(apdu.p1 == kPadAndExponentiate || apdu.p1 == kExponentiateAndUnpad, sw::kWrongParameters);
    Require(apdu.p2 == kRaw || apdu.p2 == kPkcs1, sw::kWrongParameters);
    Require(card.can.rsa, sw::kNotSupported);
    const bool padded = apdu.p2 == kPkcs1;
    card.Authorize(file, apdu.p1 == kPadAndExponentiate ? mode::kEncipher : mode::kDecipher);
    Require(padded || !card.can.secureMode, sw::kWrongState);
    // Only a verification expects no reply data.
    if (apdu.le == 0) {
        VerifySignature(key, padded, BodyReader(apdu.data));
        return {};
    }
    return apdu.p1 == kPadAndExponentiate ? PadAndExponentiate(key, padded, apdu.data)
                                          : ExponentiateAndUnpad(key, padded, apdu.data);
}

Bytes SymmetricOperation(Context& card, const Apdu& apdu) {
    Require(apdu.p1 == kEncrypt || apdu.p1 == kDecrypt || apdu.p1 == kMac, sw::kWrongParameters);
    const bool decrypts = apdu.p1 == kDecrypt;
    const Key& key = SecretKey(card, card.CurrentKey(), decrypts ? mode::kDecipher : mode::kEncipher).key;

    // In CBC, and so in a MAC, the first block is the initial value.
    const bool chained = apdu.p1 == kMac || apdu.p2 != 0;
    Require(key.type != KeyType::Des || (chained ? card.can.desCbc : card.can.desEcb), sw::kNotSupported);
    const std::size_t blockSize = key.type == KeyType::Des ? kDesBlockSize : kAesBlockSize;
    const std::size_t ivSize = chained ? blockSize : 0;
    Require(apdu.data.size() >= blockSize && apdu.data.size() <= ivSize + card.can.cipherChunkSize,
            sw::kWrongLength);
    const ByteView iv = apdu.data.first(ivSize);
    Bytes out = Cipher(key.type, key.secret, decrypts ? Direction::Decrypt : Direction::Encrypt,
                       apdu.data.subspan(ivSize), iv);
    if (apdu.p1 == kMac) {
        return ToBytes(out.empty() ? iv : ByteView(out).last(blockSize));
    }
    return out;
}

Bytes InternalAuthenticate(Context& card, const Apdu& apdu) {
    Require(apdu.p1 <= 1, sw::kWrongParameters);
    const Key& key = SecretKey(card, AddressedKey(card, apdu.p2), mode::kEncipher).key;
    Require(!apdu.data.empty(), sw::kWrongLength);
    return Cipher(key.type, key.secret, Direction::Encrypt, apdu.data);
}

Bytes Hash(Context& card, const Apdu& apdu) {
    // A refused piece, like a piece for another algorithm, ends the digest under way.
    Session& session = card.session;
    Bytes input = std::exchange(session.digestInput, {});
    if (std::exchange(session.digestAlgorithm, apdu.p1) != apdu.p1) {
        input.clear();
    }

    const auto algorithm = static_cast<DigestAlgorithm>(apdu.p1);
    Require(Offers(card.can, algorithm), sw::kNotSupported);
    Append(input, DigestInput(card, apdu));
    if (apdu.MoreFollows()) {
        session.digestInput = std::move(input);
        return {};
    }
    return Digest(algorithm, input);
}

}  // namespace valcora::sim::os
