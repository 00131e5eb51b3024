// Keeping a certificate's hash on the card and its image on the disk in step.
#include <algorithm>

#include "core/crypto/md5.h"
#include "core/crypto/sha1.h"
#include "core/log.h"
#include "token/cache/disk_cache.h"
#include "token/objects/host_object.h"
#include "token/objects/object_caches.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// The length of a hash tells its algorithm.
bool HasHash(ByteView image, ByteView hash) {
    return hash.size() == kMd5Size ? std::ranges::equal(Md5Digest(image), hash)
                                   : std::ranges::equal(Sha1Digest(image), hash);
}

bool IsStoredCertificate(IPKCSObject* object) {
    return object != nullptr && object->GetKind() == object_kind::kCertificate && object->IsTokenObject();
}

}  // namespace

void ValcoraToken::StoreObjectHash(IPKCSObject* object, bool toCard, bool toCache) {
    IgnoringAllErrors([&] {
        if (!IsStoredCertificate(object)) {
            return;
        }
        const ObjectLocation location = LocationOf(*object);
        std::vector<u32> offsets;
        const ObjectFileImage image = BuildObjectImage(location, *object, offsets);
        // An object loaded from the image is updated by the image's offsets and known by its version, so
        // both must be the file's.
        if (offsets != RecordOffsetsOf(*object) || !VersionOf(*object).known) {
            return;
        }
        if (toCache) {
            WriteCacheFile(m_cardSerial, location, image);
        }
        if (toCard) {
            Caches().HashFileOf(location.zone).WriteHashOfObject(location.id, Sha1Digest(image));
        }
    });
}

void ValcoraToken::EraseObjectHash(IPKCSObject* object) {
    IgnoringAllErrors([&] {
        if (IsStoredCertificate(object)) {
            const ObjectLocation location = LocationOf(*object);
            Caches().HashFileOf(location.zone).EraseHashOfObject(location.id);
        }
    });
}

Bytes ValcoraToken::InitializeObjectFromFile(const ObjectLocation& location, Bytes& cardHash) {
    LogSecondary("  ValcoraToken::InitializeObjectFromFile - begin");
    cardHash = Caches().HashFileOf(location.zone).ReadHashValue(location.id);
    LogSecondary("  ValcoraToken::InitializeObjectFromFile - *hashLen = ", cardHash.size());

    Bytes image;
    if (!cardHash.empty()) {
        LogSecondary("  ValcoraToken::InitializeObjectFromFile - fid = ", location.File());
        image = ReadCacheFile(m_cardSerial, location);
    }
    if (!image.empty()) {
        LogSecondary("  ValcoraToken::InitializeObjectFromFile - 1");
        LogSecondary(cardHash.size() == kMd5Size ? "  ValcoraToken::InitializeObjectFromFile - 2.1"
                                                 : "  ValcoraToken::InitializeObjectFromFile - 2");
        if (HasHash(image, cardHash)) {
            LogSecondary("  ValcoraToken::InitializeObjectFromFile - hash are the same");
            return image;
        }
    }
    LogSecondary("  ValcoraToken::InitializeObjectFromFile - hash are different");
    throw ckeGeneralError{};
}

// After a certificate was read from the card. Only the user writes hashes in the maker's zone, and a copy is
// of no use without one.
void ValcoraToken::RenewCachedCertificate(IPKCSObject& object, ByteView file, ByteView cardHash) {
    const bool hashDiffers = !HasHash(file, cardHash);
    const bool mayWriteHash =
        LocationOf(object).zone != ObjectClass::Sorvek || m_loginState == LoginState::User;
    if (mayWriteHash || !hashDiffers) {
        StoreObjectHash(&object, hashDiffers, true);
    }
}

}  // namespace valcora
