/*
 * Checks the sizes of RSA and AES keys that a host's object holds and hands keys to the card.
 * Public and secret keys are prepared first and imported from the object later, once their file
 * exists, so the object must still hold the values by then. A private key is copied into
 * PrivateKeyMaterial instead, which settles at construction whether the card gets primes or the
 * private exponent.
 */
#include "token/objects/key_material.h"

#include "core/log.h"

namespace valcora {
namespace {

constexpr u64 kMaxModulusBits = 0xFFFF;
constexpr u64 kModulusStep = 128;
constexpr u64 kRestrictedModulusStep = 256;
constexpr std::size_t kMaxAesKeySize = 32;

u64 BitsOf(ByteView number) {
    return 8 * u64{number.size()};
}

bool IsAesKey(IPKCSObject& object) {
    return RequiredUlong(object, CKA_KEY_TYPE) == CKK_AES;
}

bool IsExtractable(IPKCSObject& object) {
    const ByteView flag = OptionalValue(object, CKA_EXTRACTABLE);
    const bool isFalse = flag.size() == 1 && flag.front() == 0;
    return object.FindAttribute(CKA_EXTRACTABLE) != nullptr && !isFalse;
}

}  // namespace

void RequireModulusBits(u64 bits, bool restricted) {
    // Zero would pass the remainder test, so it is refused by name. 1920 bits is 15 steps of 128
    // and passes on an ordinary card, but is 7.5 steps of 256 and fails on a restricted one. The
    // upper limit lets callers narrow the result to u16.
    if (bits == 0 || bits > kMaxModulusBits ||
        bits % (restricted ? kRestrictedModulusStep : kModulusStep) != 0) {
        throw ckeKeySizeRange{};
    }
}

void RequireExponentSize(ByteView exponent) {
    if (exponent.size() > kMaxExponentSize) {
        throw ckeKeySizeRange{};
    }
}

void RequireAesKeySize(std::size_t size) {
    if (size == 0 || size > kMaxAesKeySize) {
        throw ckeKeySizeRange{};
    }
}

void RequireValueLength(IPKCSObject& object) {
    if (!object.AcceptsValueLength()) {
        throw ckeGeneralError{};
    }
}

void PreparePublicKey(IPKCSObject& object, bool restricted) {
    // Counted from the bytes as given: 256 bytes make 2048 bits, but a leading zero byte makes
    // 2056, which is no multiple of 128 and is refused.
    const u64 bits = BitsOf(RequiredValue(object, CKA_MODULUS));
    RequireExponentSize(RequiredValue(object, CKA_PUBLIC_EXPONENT));
    RequireModulusBits(bits, restricted);
    SetUlong(object, CKA_MODULUS_BITS, static_cast<CK_ULONG>(bits));
    LogSecondary("  ValcoraToken::CreateObject - setting CKA_MODULUS_BITS to ", bits);
}

void ImportPublicKey(ICardAPI& card, IPKCSObject& object, const IFID& path) {
    const ByteView modulus = RequiredValue(object, CKA_MODULUS);
    const ByteView exponent = RequiredValue(object, CKA_PUBLIC_EXPONENT);
    card.CreateRSAPublicKey(path, modulus.data(), LengthOf(modulus), exponent.data(), LengthOf(exponent));
}

void PrepareSecretKey(IPKCSObject& object) {
    const u32 size = LengthOf(RequiredValue(object, CKA_VALUE));
    // Other key types only need a value; they get no length check and no recorded length.
    if (IsAesKey(object)) {
        RequireValueLength(object);
        RequireAesKeySize(size);
        object.SetValueLength(size);
    }
}

void ImportSecretKey(ICardAPI& card, IPKCSObject& object, const IFID& path) {
    const ByteView value = RequiredValue(object, CKA_VALUE);
    const auto import = IsAesKey(object) ? &ICardAPI::ImportAESKey : &ICardAPI::ImportDESKey;
    (card.*import)(path, value.data(), LengthOf(value), IsExtractable(object));
}

// The public exponent must exist as an attribute but may be empty, whereas the modulus and private
// exponent need a value.
PrivateKeyMaterial::PrivateKeyMaterial(IPKCSObject& object, bool restricted)
    : m_modulus(SecureCopy(RequiredValue(object, CKA_MODULUS))),
      m_publicExponent(SecureCopy(ValueOf(RequiredEntry(object, CKA_PUBLIC_EXPONENT)))),
      m_privateExponent(SecureCopy(RequiredValue(object, CKA_PRIVATE_EXPONENT))) {
    RequireExponentSize(m_publicExponent);
    const ByteView first = OptionalValue(object, CKA_PRIME_1);
    const ByteView second = OptionalValue(object, CKA_PRIME_2);
    // The primes are of use only together with the public exponent; if one of the three is
    // missing, the key goes by its private exponent.
    if (!first.empty() && !second.empty() && !m_publicExponent.empty()) {
        m_primes = ByteWriter{}.Append(first).Append(second).Take();
    }
    // Two primes of 128 bytes join to 256, which counts as 2048 bits. With primes, the modulus
    // itself has only the upper limit to meet.
    RequireModulusBits(BitsOf(m_primes.empty() ? m_modulus : m_primes), restricted);
    if (BitsOf(m_modulus) > kMaxModulusBits) {
        throw ckeKeySizeRange{};
    }
}

Bytes PrivateKeyMaterial::Import(ICardAPI& card, const IFID& path) const {
    const ByteView exponent = m_primes.empty() ? m_privateExponent : m_publicExponent;
    card.ImportRSAPrivateKey(path, m_modulus.data(), LengthOf(m_modulus), exponent.data(), LengthOf(exponent),
                             m_primes.empty() ? nullptr : m_primes.data(), LengthOf(m_primes));

    // The caller stores what is returned here in the object's record. When the card reports no
    // exponent, the host's own is returned, which may be empty.
    Bytes reported(kMaxExponentSize);
    u32 length = kMaxExponentSize;
    card.GetRSAPublicExponent(path, reported.data(), &length);
    reported.resize(length);
    return reported.empty() ? Bytes(m_publicExponent.begin(), m_publicExponent.end()) : reported;
}

}  // namespace valcora
