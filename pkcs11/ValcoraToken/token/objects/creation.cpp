// Storing a new object: a pending id, a busy file, the key, and last the two marks taken away. After a
// failure nothing is undone here: the next reader of the allocation file removes the half-made object. Only a
// file that the card held already is left alone, and its mark taken away.
#include <algorithm>

#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "core/crypto/rsa.h"
#include "core/error_handling.h"
#include "token/objects/key_material.h"
#include "token/objects/object_caches.h"
#include "token/objects/object_file.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

struct SecretKeyMechanism {
    CK_MECHANISM_TYPE mechanism;
    CK_KEY_TYPE keyType;
    u32 size;
};

constexpr std::array<SecretKeyMechanism, 3> kDesMechanisms{{
    {CKM_DES_KEY_GEN, CKK_DES, 8},
    {CKM_DES2_KEY_GEN, CKK_DES2, 16},
    {CKM_DES3_KEY_GEN, CKK_DES3, 24},
}};
constexpr u32 kDefaultAesKeySize = 24;

SecretKeyMechanism SecretKeyFor(IPKCSObject& key, CK_MECHANISM_TYPE mechanism) {
    if (mechanism == CKM_AES_KEY_GEN) {
        RequireValueLength(key);
        const u32 size = key.GetValueLength();
        RequireAesKeySize(size);
        return {mechanism, CKK_AES, size};
    }
    const auto* const des = std::ranges::find(kDesMechanisms, mechanism, &SecretKeyMechanism::mechanism);
    return des != kDesMechanisms.end() ? *des : SecretKeyMechanism{mechanism, CKK_AES, kDefaultAesKeySize};
}

// The version is what tells a handle whether the file at its id is still its object's, and an update keeps
// it. Anybody connected can set the card's counter, and one who winds it back would have the user's next
// object at a freed id made with the version of the object before it. Outside the public zone only the user
// writes the file, so a version that nobody can steer tells the two apart. In the public zone anybody can
// write the file, version and all, so it keeps the counter, as cards have always had it.
u32 VersionOfNewObject(ObjectClass zone, u32 counter) {
    if (zone == ObjectClass::Public) {
        return counter;
    }
    std::array<u8, sizeof(u32)> drawn{};
    FillRandom(drawn);
    return ByteReader{drawn}.U32Le();
}

}  // namespace

ObjectLocation ValcoraToken::AllocateObject(ObjectKind kind, IPKCSObject& object, u32& counter) {
    const ValcoraObjectId id = Caches().AdminFileOf(kind).BeginCreateNoLocks(ZoneOf(object), counter, true);
    if (id.Id() == 0) {
        throw ckeDeviceMemory{};
    }
    return LocationOf(kind, &id);
}

ObjectFileHeaderBytes ValcoraToken::StartObject(const ObjectLocation& location, IPKCSObject& object,
                                                u32 counter, const ObjectLocation* unstarted) {
    ValcoraObjectVersionData version;
    version.version = VersionOfNewObject(location.zone, counter);
    version.stamp = counter;
    version.known = true;
    version.stampFromCard = true;  // The allocation reads the counter from the card.
    SetVersion(object, version);
    // The kind decides whether the values may be logged.
    object.SetKind(location.kind);
    // A file that is already there belongs to an object that the allocation file does not show, as another
    // program or a damaged card can leave it. Left pending, the clean-up would delete that object as a
    // half-made one. So its id stays taken, which lists the object again, and the mark goes at once.
    const auto leaveWhatIsThere = [&] {
        if (!Card().Answered(card_status::kFileExists)) {
            return;
        }
        Caches().AdminFileOf(location.kind).EndUpdateNoLocks(location.zone);
        if (unstarted != nullptr) {
            Caches().AdminFileOf(unstarted->kind).WithdrawNoLocks(unstarted->zone);
        }
    };
    ObjectFileHeaderBytes header{};
    UndoingOnFailure([&] { header = CreateWEFObject(location, object, NewFile::Unfinished); },
                     leaveWhatIsThere);
    Place(object, location);
    return header;
}

void ValcoraToken::FinishObject(const ObjectLocation& location, const ObjectFileHeaderBytes& header) {
    FinishObjectFile(location, header);
    Caches().AdminFileOf(location.kind).EndUpdateNoLocks(location.zone);
}

// `storeKey` is given the path for the card's key.
template <class StoreKey>
void ValcoraToken::StoreNewObject(ObjectKind kind, IPKCSObject& object, StoreKey storeKey) {
    WithHostCardLock([&] {
        u32 counter = 0;
        const ObjectLocation location = AllocateObject(kind, object, counter);
        const ObjectFileHeaderBytes header = StartObject(location, object, counter);
        storeKey(location.KeyPath());
        FinishObject(location, header);
        StoreObjectHash(&object, true, true);
    });
}

void ValcoraToken::CreateObject(void*, void*, ObjectKind kind, IPKCSObject* object, const u8* keyFileData,
                                u32 keyFileDataLength) {
    CheckTokenPresent();
    RequireValidKind(kind);
    IPKCSObject& created = Required(object);
    switch (kind) {
        case object_kind::kPublicKey:
            PreparePublicKey(created, m_cardSecureMode);
            StoreNewObject(kind, created, [&](const IFID& path) { ImportPublicKey(Card(), created, path); });
            break;
        case object_kind::kPrivateKey:
            StorePrivateKey(created, !ViewOf(keyFileData, keyFileDataLength).empty());
            break;
        case object_kind::kSecretKey:
            PrepareSecretKey(created);
            StoreSecretKey(created);
            break;
        default:
            StoreNewObject(kind, created, [](const IFID&) {});
    }
}

void ValcoraToken::StorePrivateKey(IPKCSObject& object, bool hasKeyFileData) {
    const PrivateKeyMaterial key{object, m_cardSecureMode};
    const auto import = [&](const IFID& path) {
        const Bytes exponent = key.Import(Card(), path);
        object.ownKeyFile |= hasKeyFileData;
        object.SetAttribute(&RequiredEntry(object, CKA_PUBLIC_EXPONENT), this, exponent.data(),
                            LengthOf(exponent), true, true, false);
    };
    // The card has the last word on the public exponent, so the record gets room for the longest. A host
    // that tries again must not import the placeholder.
    SetValue(object, CKA_PUBLIC_EXPONENT, Bytes(kMaxExponentSize, kAttributeFill));
    UndoingOnFailure([&] { StoreNewObject(object_kind::kPrivateKey, object, import); },
                     [&] { SetValue(object, CKA_PUBLIC_EXPONENT, key.PublicExponent()); });
}

void ValcoraToken::StoreSecretKey(IPKCSObject& object) {
    StoreNewObject(object_kind::kSecretKey, object,
                   [&](const IFID& path) { ImportSecretKey(Card(), object, path); });
}

void ValcoraToken::GenerateSecretKey(IPKCSObject* key, CK_MECHANISM_TYPE mechanism) {
    CheckTokenPresent();
    IPKCSObject& object = Required(key);
    const SecretKeyMechanism wanted = SecretKeyFor(object, mechanism);
    SecureBytes value(wanted.size);
    Card().GetChallenge(wanted.size, value.data());
    SetValue(object, CKA_VALUE, value);
    SetUlong(object, CKA_KEY_TYPE, wanted.keyType);
    if (object.IsTokenObject()) {
        StoreSecretKey(object);
    }
}

}  // namespace valcora
