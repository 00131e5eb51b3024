#include "token/mechanisms.h"

#include <algorithm>

#include "core/arguments.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// The head of the capabilities in the high half, the tail in the low one.
using Features = u64;

constexpr Features FromHead(u32 bits) {
    return Features{bits} << 32;
}

constexpr Features kNone = 0;
constexpr Features kMd5 = 0x00020000;
constexpr Features kDesKeyGen = 0x00100000;
constexpr Features kDesEcb = 0x00200000;
constexpr Features kDesCbc = 0x00400000;
constexpr Features kSha1 = 0x00800000;
constexpr Features kRsaFirst = 0x20000000;
constexpr Features kRsaSecond = 0x40000000;
constexpr Features kRsaKeyGen = 0x80000000;
constexpr Features kSha256 = FromHead(capability_head::kSha256);
constexpr Features kSha384 = FromHead(capability_head::kSha384);
constexpr Features kSha512 = FromHead(capability_head::kSha512);
constexpr Features kAes = FromHead(capability_head::kAes);

struct Family {
    Features listedWithAll;
    Features describedWithAny;  // kNone: on every card.
    u32 minKeySize;             // Both kRsaSized where the card decides.
    u32 maxKeySize;
};

constexpr u32 kRsaSized = 0xFFFFFFFF;
constexpr u32 kRestrictedMinRsaBits = 1024;

constexpr Family kRsa{kRsaFirst | kRsaSecond, kRsaFirst | kRsaSecond, kRsaSized, kRsaSized};
constexpr Family kRsaGeneration{kRsaFirst | kRsaKeyGen, kRsaKeyGen, kRsaSized, kRsaSized};
constexpr Family kAesKeys{kAes, kNone, 16, 32};
constexpr Family kDigest{kNone, kNone, 0, 0};

constexpr Family Keys(u32 minSize, u32 maxSize) {
    return {kNone, kNone, minSize, maxSize};
}

constexpr CK_FLAGS kCipher = CKF_ENCRYPT | CKF_DECRYPT;
constexpr CK_FLAGS kSignature = CKF_SIGN | CKF_VERIFY;
// Hosts are also given bits 0x02 and 0x08 with the bare RSA mechanisms, though PKCS#11 names neither.
constexpr CK_FLAGS kBareRsa = CKF_HW | kCipher | kSignature | 0x0A;
constexpr bool kWeak = true;

struct Mechanism {
    CK_MECHANISM_TYPE type;
    Family family;
    CK_FLAGS flags;
    Features inHardwareWith;
    bool weak = false;  // A restricted card withholds it.
};

// In the order of the list.
constexpr Mechanism kMechanisms[] = {
    {CKM_RSA_PKCS, kRsa, kBareRsa, kNone},
    {CKM_RSA_X_509, kRsa, kBareRsa, kNone, kWeak},
    {CKM_SHA1_RSA_PKCS, kRsa, CKF_HW | kSignature, kNone},
    {CKM_SHA256_RSA_PKCS, kRsa, kSignature, kSha256},
    {CKM_SHA384_RSA_PKCS, kRsa, kSignature, kSha384},
    {CKM_SHA512_RSA_PKCS, kRsa, kSignature, kSha512},
    {CKM_MD5_RSA_PKCS, kRsa, kSignature, kNone},
    {CKM_RSA_PKCS_KEY_PAIR_GEN, kRsaGeneration, CKF_HW | CKF_GENERATE_KEY_PAIR, kNone},
    {CKM_DES_KEY_GEN, Keys(8, 8), CKF_GENERATE, kDesKeyGen, kWeak},
    {CKM_DES2_KEY_GEN, Keys(16, 16), CKF_GENERATE, kDesKeyGen},
    {CKM_DES3_KEY_GEN, Keys(24, 24), CKF_GENERATE, kDesKeyGen},
    {CKM_DES_ECB, Keys(8, 8), kCipher, kDesEcb},
    {CKM_DES3_ECB, Keys(16, 24), kCipher, kDesEcb},
    {CKM_DES_CBC, Keys(8, 8), kCipher, kDesCbc},
    {CKM_DES_MAC_GENERAL, Keys(8, 24), kSignature, kDesCbc},
    {CKM_DES_MAC, Keys(8, 24), kSignature, kDesCbc},
    {CKM_DES3_CBC, Keys(16, 24), kCipher, kDesCbc},
    {CKM_DES3_MAC_GENERAL, Keys(16, 24), kSignature, kDesCbc},
    {CKM_DES3_MAC, Keys(16, 24), kSignature, kDesCbc},
    {CKM_SHA_1, kDigest, CKF_DIGEST, kSha1},
    {CKM_SHA_1_HMAC, Keys(8, 24), kSignature, kSha1},
    {CKM_MD5, kDigest, CKF_DIGEST, kMd5, kWeak},
    {CKM_MD5_HMAC, Keys(8, 24), kSignature, kMd5, kWeak},
    {CKM_AES_KEY_GEN, kAesKeys, CKF_GENERATE, kAes},
    {CKM_AES_ECB, kAesKeys, kCipher, kAes},
    {CKM_AES_CBC, kAesKeys, kCipher, kAes},
    {CKM_AES_MAC, kAesKeys, kSignature, kAes},
    {CKM_AES_MAC_GENERAL, kAesKeys, kSignature, kAes},
    {CKM_SHA256, kDigest, CKF_DIGEST, kSha256},
    {CKM_SHA256_HMAC, Keys(8, 24), kSignature, kSha256},
    {CKM_SHA384, kDigest, CKF_DIGEST, kSha384},
    {CKM_SHA384_HMAC, Keys(8, 24), kSignature, kSha384},
    {CKM_SHA512, kDigest, CKF_DIGEST, kSha512},
    {CKM_SHA512_HMAC, Keys(8, 24), kSignature, kSha512},
};

Features FeaturesOf(const CardCapabilities& card) {
    return FromHead(card.Head().value_or(0)) | card.Tail().value_or(0);
}

bool IsDescribed(const Mechanism& mechanism, Features features, bool restricted) {
    const Features needed = mechanism.family.describedWithAny;
    return !(mechanism.weak && restricted) && (needed == kNone || (features & needed) != 0);
}

}  // namespace

std::vector<CK_MECHANISM_TYPE> ListMechanisms(const CardCapabilities& card, bool restricted) {
    const Features features = FeaturesOf(card);
    std::vector<CK_MECHANISM_TYPE> list;
    for (const Mechanism& mechanism : kMechanisms) {
        const Features needed = mechanism.family.listedWithAll;
        if ((features & needed) == needed && !(mechanism.weak && restricted)) {
            list.push_back(mechanism.type);
        }
    }
    return list;
}

CK_MECHANISM_INFO DescribeMechanism(const CardCapabilities& card, bool restricted, CK_MECHANISM_TYPE type) {
    const Features features = FeaturesOf(card);
    const Mechanism* mechanism = std::ranges::find(kMechanisms, type, &Mechanism::type);
    if (mechanism == std::end(kMechanisms) || !IsDescribed(*mechanism, features, restricted)) {
        throw ckeMechanismInvalid{};
    }
    CK_MECHANISM_INFO info{mechanism->family.minKeySize, mechanism->family.maxKeySize, mechanism->flags};
    if (info.ulMaxKeySize == kRsaSized) {
        info.ulMinKeySize = std::max(card.MinRsaBits(), restricted ? kRestrictedMinRsaBits : 0);
        info.ulMaxKeySize = std::min(card.MaxRsaBits(), card.SecondMaxRsaBits());
    }
    if ((features & mechanism->inHardwareWith) != 0) {
        info.flags |= CKF_HW;
    }
    return info;
}

void ValcoraToken::GetMechanismList(CK_MECHANISM_TYPE* list, u32* count) {
    RequireCard();
    RequireNonNull(count);
    const auto offered = WithOperation(Verify::No, Clear::No, [&] {
        return ListMechanisms(CardCapabilities::Read(Card()), m_cardSecureMode);
    });
    const auto offeredCount = static_cast<u32>(offered.size());
    if (list == nullptr) {
        *count = offeredCount;
        throw ckeOK{};
    }
    std::copy_n(offered.begin(), std::min(*count, offeredCount), list);
    if (*count < offeredCount) {
        throw ckeBufferTooSmall{};
    }
    *count = offeredCount;
}

void ValcoraToken::GetMechanismInfo(CK_MECHANISM_TYPE mechanism, CK_MECHANISM_INFO* info) {
    RequireCard();
    RequireNonNull(info);
    *info = WithOperation(Verify::No, Clear::No, [&] {
        return DescribeMechanism(CardCapabilities::Read(Card()), m_cardSecureMode, mechanism);
    });
}

}  // namespace valcora
