// ValcoraCardAPI: storing and generating the keys of PKCS#11 objects, and the import keys that protect them.
#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/key_wrapping.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/crypto/des_cipher.h"
#include "core/error_handling.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

using namespace key_header;

// What the record of a private key holds.
constexpr u8 kPublicExponentAndPrimes = 0;
constexpr u8 kPrivateExponentAndModulus = 2;

// P2 of GENERATE KEY PAIR.
constexpr u8 kGenerateAnyWay = 0;
constexpr u8 kGenerateX931 = 8;

// P2 of LOAD ENCRYPTED KEY.
constexpr u8 kUnderImportRsaKey = 0x80;
constexpr u8 kUnderNamedKey = 0x81;

// MANAGE SECURITY ENVIRONMENT: decipher with the import key from now on.
constexpr u8 kSetForDeciphering = 0x41;
constexpr u8 kConfidentialityTemplate = 0xB8;
constexpr std::array<u8, 7> kImportEnvironment{
    0x89, 0x01, 0x00, 0x84, 0x02, HighByte(card_key::kImportRsa), LowByte(card_key::kImportRsa)};

constexpr std::size_t kMaxModulusSize = 512;

ValcoraIEFAccessCondition ObjectKeyConditions(const IFID& folder, u8 authMode) {
    const bool isGuarded = HasName(folder, card_folder::kSorvek) || HasName(folder, card_folder::kPrivate);
    return {isGuarded ? KeyAccess::UserUse : KeyAccess::FreeUse, authMode};
}

u8 RsaKeyUsage(u8 secureMode) {
    return secureMode != 0 ? kSecureRsaKeyUsage : kRsaKeyUsage;
}

u16 BitsOf(ByteView modulus) {
    return static_cast<u16>(8 * modulus.size());
}

// The card takes a key without its parts for one that is to be filled later, and answers with success.
ByteView RequiredPart(const u8* part, u32 length) {
    if (part == nullptr || length == 0) {
        throw ckeKeySizeRange{};
    }
    return {part, length};
}

bool NeedsSessionKey(ByteView modulus) {
    return modulus.size() >= kImportModulusSize;
}

// The values that a protected card is sent for a private key. It expects each as long as the modulus.
std::vector<SecureBytes> ComponentsToWrap(ByteView modulus, ByteView exponent, ByteView primes) {
    const std::size_t size = modulus.size();
    const bool sizeFits = NeedsSessionKey(modulus) ? size % kDesBlockSize == 0 && size <= kMaxModulusSize
                                                   : size + kWrappingOverhead <= kImportModulusSize;
    const bool partsFit = primes.empty() ? exponent.size() <= size : primes.size() == size;
    if (!sizeFits || !partsFit) {
        throw ckeKeySizeRange{};
    }
    if (!primes.empty()) {
        return {SecureCopy(primes)};
    }
    return {SecureCopy(modulus), ByteWriter{}.Fill(size - exponent.size(), 0).Append(exponent).Take()};
}

template <class Encrypt>
SecureBytes EncryptEach(const std::vector<SecureBytes>& components, Encrypt encrypt) {
    ByteWriter encrypted;
    for (const SecureBytes& component : components) {
        encrypted.Append(encrypt(component));
    }
    return encrypted.Take();
}

}  // namespace

void ValcoraCardAPI::OpenKeyImportSession(u16 bits, const u8* exponent, u32 exponentLength) {
    const ValcoraIEFAccessCondition rsaConditions{KeyAccess::ImportRsaKey, m_authMode};
    const ValcoraIEFAccessCondition desConditions{KeyAccess::ImportDesKey, m_authMode};
    const u8 method = IsKeyGenOptionSet() ? kGenerateX931 : kGenerateAnyWay;

    // Reading the option may have left the application folder selected.
    SelectMF();
    Check(TirelCreatePrivateRSAKey(m_talker, kPublicExponentAndPrimes, card_key::kImportRsa, bits,
                                   kImportKeyTries, kImportRsaKeyUsage, kPlainKind, exponent, exponentLength,
                                   nullptr, 0, rsaConditions.Build(), &m_lastSW));
    Check(TirelGenKeyPair(m_talker, method, card_key::kImportRsa, 0, &m_lastSW));
    Check(TirelManageSecurityEnv(m_talker, kSetForDeciphering, kConfidentialityTemplate,
                                 kImportEnvironment.data(), LengthOf(kImportEnvironment), &m_lastSW));
    const Bytes modulus = ReadImportModulus(*this);

    const Bytes blank(SessionKey::kSize);
    Check(TirelCreateDESKey(m_talker, card_key::kImportDes, kImportKeyTries, kPlainKind, kImportDesKeyUsage,
                            blank.data(), LengthOf(blank), desConditions.Build(), &m_lastSW));
    LoadWrappedKey(SessionKey{}, {ViewOf(exponent, exponentLength), modulus});
}

void ValcoraCardAPI::LoadWrappedKey(const SessionKey& sessionKey, const WrappingKey& wrappingKey) {
    const Bytes wrapped = WrapWithPublicKey(wrappingKey, sessionKey.Value());
    SelectMF();
    LoadWrapped(card_key::kImportDes, wrapped);
}

void ValcoraCardAPI::LoadWrapped(u16 key, ByteView wrapped, u8 pinLength) {
    SelectFile(key);
    Check(TirelLoadEncryptedKey(m_talker, 0, 0, pinLength, kUnderImportRsaKey, wrapped.data(),
                                LengthOf(wrapped), &m_lastSW));
}

void ValcoraCardAPI::CreateRSAPublicKey(const IFID& path, const u8* modulus, u32 modulusLength,
                                        const u8* exponent, u32 exponentLength) {
    const FilePath key = SplitNamedPath(path);
    const ByteView modulusBytes = RequiredPart(modulus, modulusLength);
    CreatePublicKeyFile(key, BitsOf(modulusBytes), RequiredPart(exponent, exponentLength), modulusBytes);
    ActivateDF(key.folder);
}

void ValcoraCardAPI::GenerateRSAKeyPair(const IFID& publicPath, const IFID& privatePath, u16 bits,
                                        const u8* exponent, u32 exponentLength) {
    const FilePath publicKey = SplitNamedPath(publicPath);
    const FilePath privateKey = SplitNamedPath(privatePath);
    const ByteView publicExponent = ViewOf(exponent, exponentLength);
    const bool hasPublicKey = publicKey.file.Id() != 0;
    const u8 method = IsKeyGenOptionSet() ? kGenerateX931 : kGenerateAnyWay;

    if (hasPublicKey) {
        CreatePublicKeyFile(publicKey, bits, publicExponent, {});
    }
    CreatePrivateKeyFile(privateKey, bits, kPublicExponentAndPrimes, publicExponent, {});
    Check(TirelGenKeyPair(m_talker, method, privateKey.file.Id(), publicKey.file.Id(), &m_lastSW));

    for (const char* zone : {card_folder::kSorvek, card_folder::kPublic, card_folder::kPrivate}) {
        if ((hasPublicKey && HasName(publicKey.folder, zone)) || HasName(privateKey.folder, zone)) {
            ActivateDF(StringFID{zone});
        }
    }
}

void ValcoraCardAPI::ImportRSAPrivateKey(const IFID& path, const u8* modulus, u32 modulusLength,
                                         const u8* exponent, u32 exponentLength, const u8* primes,
                                         u32 primesLength) {
    const FilePath key = SplitNamedPath(path);
    const ByteView modulusBytes = RequiredPart(modulus, modulusLength);
    const ByteView exponentBytes = RequiredPart(exponent, exponentLength);
    const ByteView primesBytes = ViewOf(primes, primesLength);
    const u16 bits = BitsOf(modulusBytes);

    if (IsProtected()) {
        ImportWrappedPrivateKey(key, modulusBytes, exponentBytes, primesBytes);
    } else if (primesBytes.empty()) {
        CreatePrivateKeyFile(key, bits, kPrivateExponentAndModulus, exponentBytes, modulusBytes);
    } else {
        CreatePrivateKeyFile(key, bits, kPublicExponentAndPrimes, exponentBytes, primesBytes);
    }
    ActivateDF(key.folder);
}

void ValcoraCardAPI::ImportWrappedPrivateKey(const FilePath& key, ByteView modulus, ByteView exponent,
                                             ByteView primes) {
    const std::vector<SecureBytes> components = ComponentsToWrap(modulus, exponent, primes);
    const Bytes importModulus = ReadImportModulus(*this);
    const WrappingKey wrappingKey{kImportExponent, importModulus};
    const auto createEmptyKey = [&] {
        if (primes.empty()) {
            CreatePrivateKeyFile(key, BitsOf(modulus), kPrivateExponentAndModulus, {}, {});
        } else {
            CreatePrivateKeyFile(key, BitsOf(modulus), kPublicExponentAndPrimes, exponent, {});
        }
    };

    if (NeedsSessionKey(modulus)) {
        const SessionKey sessionKey;
        const SecureBytes encrypted =
            EncryptEach(components, [&](ByteView component) { return sessionKey.Encrypt(component); });
        LoadWrappedKey(sessionKey, wrappingKey);
        createEmptyKey();
        SelectFile(key.file.Id());
        Check(TirelLoadEncryptedKey(m_talker, 0, card_key::kImportDes, 0, kUnderNamedKey, encrypted.data(),
                                    LengthOf(encrypted), &m_lastSW));
    } else {
        const SecureBytes wrapped = EncryptEach(
            components, [&](ByteView component) { return WrapWithPublicKey(wrappingKey, component); });
        createEmptyKey();
        LoadWrapped(key.file.Id(), wrapped);
    }
}

void ValcoraCardAPI::CreatePublicKeyFile(const FilePath& key, u16 bits, ByteView exponent, ByteView modulus) {
    const ValcoraIEFAccessCondition conditions = ObjectKeyConditions(key.folder, m_authMode);
    TirelObjectHandle rules = conditions.Build();
    SelectDF(key.folder);
    Check(TirelCreatePublicRSAKey(m_talker, key.file.Id(), bits, kObjectKeyTries, RsaKeyUsage(m_secureMode),
                                  kPlainKind, exponent.data(), LengthOf(exponent), modulus.data(),
                                  LengthOf(modulus), rules, &m_lastSW));
}

void ValcoraCardAPI::CreatePrivateKeyFile(const FilePath& key, u16 bits, u8 form, ByteView exponent,
                                          ByteView second) {
    const ValcoraIEFAccessCondition conditions = ObjectKeyConditions(key.folder, m_authMode);
    TirelObjectHandle rules = conditions.Build();
    SelectDF(key.folder);
    Check(TirelCreatePrivateRSAKey(m_talker, form, key.file.Id(), bits, kObjectKeyTries,
                                   RsaKeyUsage(m_secureMode), kPrivateKind, exponent.data(),
                                   LengthOf(exponent), second.data(), LengthOf(second), rules, &m_lastSW));
}

void ValcoraCardAPI::ImportDESKey(const IFID& path, const u8* value, u32 length, bool variant) {
    ImportSecretKey(Cipher::Des, path, ViewOf(value, length), variant);
}

void ValcoraCardAPI::ImportAESKey(const IFID& path, const u8* value, u32 length, bool variant) {
    ImportSecretKey(Cipher::Aes, path, ViewOf(value, length), variant);
}

void ValcoraCardAPI::ImportSecretKey(Cipher cipher, const IFID& path, ByteView value, bool variant) {
    const FilePath key = SplitNamedPath(path);
    const ValcoraIEFAccessCondition conditions = ObjectKeyConditions(key.folder, m_authMode);
    TirelObjectHandle rules = conditions.Build();
    const auto create = [&](u8 kind, ByteView initialValue) {
        const auto createKey = cipher == Cipher::Des ? TirelCreateDESKey : TirelCreateAESKey;
        Check(createKey(m_talker, key.file.Id(), kObjectKeyTries, kind, kSecretKeyUsage, initialValue.data(),
                        LengthOf(initialValue), rules, &m_lastSW));
    };

    if (IsProtected()) {
        const Bytes importModulus = ReadImportModulus(*this);
        const Bytes wrapped = WrapWithPublicKey({kImportExponent, importModulus}, value);
        SelectDF(key.folder);
        create(variant ? kVariantKind : kPlainKind, Bytes(value.size()));
        LoadWrapped(key.file.Id(), wrapped);
    } else {
        SelectDF(key.folder);
        // Not every card knows the variant.
        if (!variant || !IgnoringCardErrors([&] { create(kVariantKind, value); })) {
            create(kPlainKind, value);
        }
    }
    ActivateDF(key.folder);
}

}  // namespace valcora
