// Listing the card's objects, and filling a host's object from its file.
#include <algorithm>

#include "cardapi/arguments.h"
#include "token/objects/key_material.h"
#include "token/objects/object_caches.h"
#include "token/objects/object_file.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

ObjectFileImage ReadObjectFile(ICardAPI& card, const ObjectLocation& location) {
    ObjectFileImage file(kMaxObjectFileSize);
    u16 length = kMaxObjectFileSize;
    card.ReadBinary(location.Path(), 0, &length, file.data());
    file.resize(length);
    return file;
}

ObjectFileHeader HeaderOf(ByteView file) {
    if (file.size() < kObjectHeaderSize) {
        throw ckeFunctionFailed{};
    }
    return ParseObjectFileHeader(file);
}

// A file that does not end with its trailer has no version to tell.
ValcoraObjectVersionData VersionIn(ByteView file, u32 counter) {
    const u16 trailerOffset = HeaderOf(file).trailerOffset;
    if (trailerOffset < kObjectHeaderSize) {
        throw ckeFunctionFailed{};
    }
    ValcoraObjectVersionData version;
    version.known = file.size() == std::size_t{trailerOffset} + kObjectTrailerSize;
    version.version = version.known ? ByteReader{file.last(kObjectTrailerSize)}.U32Le() : counter;
    version.stamp = counter;
    return version;
}

// Ids are used again, but an object keeps the version that it was made with.
bool IsSameObject(const ValcoraObjectVersionData& before, const ValcoraObjectVersionData& now) {
    return before.known == now.known && (!before.known || before.version == now.version);
}

void LoadOwnKeyFileFlag(ICardAPI& card, IPKCSObject& object, const ObjectLocation& location) {
    IgnoringCardErrors([&] {
        bool guarded = false;
        card.SelectDF(location.Folder());
        card.SelectEF(ShortFID{location.KeyFile()}, &guarded);
        object.ownKeyFile = guarded;
    });
}

void LoadAesKeyLength(ICardAPI& card, IPKCSObject& object, const ObjectLocation& location) {
    if (RequiredUlong(object, CKA_KEY_TYPE) == CKK_AES) {
        RequireValueLength(object);
        card.SelectDF(location.Folder());
        object.SetValueLength(card.GetEFDataSize(ShortFID{location.KeyFile()}));
    }
}

}  // namespace

void ValcoraToken::EnumerateObjects(ObjectKind kind, ObjectIdList* ids, ObjectScope scope) {
    CheckTokenPresent();
    if (scope < ObjectScope::Private || scope > ObjectScope::All) {
        throw ckeGeneralError{};
    }
    ObjectIdList& list = Required(ids);
    for (const ValcoraObjectId& id : Caches().AdminFileOf(kind).GetUsedObjectIds(scope)) {
        list.push_back(std::make_unique<ValcoraObjectId>(id));
    }
}

u32 ValcoraToken::LoadObject(IPKCSObject* object, ObjectKind kind, const IObjectId* id) {
    return ReadObjectFromCard(Required(object), LocationOf(kind, id), std::nullopt);
}

u32 ValcoraToken::ReadObjectFromCard(IPKCSObject& object, const ObjectLocation& location,
                                     const std::optional<ValcoraObjectVersionData>& expected) {
    CheckTokenPresent();
    const bool isCertificate = location.kind == object_kind::kCertificate;
    Bytes cardHash;
    ObjectFileImage file;
    const bool cached = isCertificate && IgnoringAllErrors([&] {
                            file = SecureCopy(InitializeObjectFromFile(location, cardHash));
                        });
    if (!cached) {
        file = ReadRepairedObjectFile(location);
    }

    const ValcoraObjectVersionData version = VersionIn(file, ReadObjectChangeCounter(CounterSource::AnyCopy));
    if (expected && !IsSameObject(*expected, version)) {
        ReportGone(object);
    }
    LoadRecords(object, file);
    if (location.kind == object_kind::kPrivateKey) {
        LoadOwnKeyFileFlag(Card(), object, location);
    } else if (location.kind == object_kind::kSecretKey) {
        LoadAesKeyLength(Card(), object, location);
    }

    // Not before now, so that an object which failed to reload stays stale.
    SetVersion(object, version);
    object.SetLoaded(true);
    Place(object, location);
    object.SetPublicId(IsPublicObjectId(object.GetObjectId()));
    if (isCertificate && !cached) {
        RenewCachedCertificate(object, file, cardHash);
    }
    return version.stamp;
}

// A file that is missing belongs to no other object either.
void ValcoraToken::RequireIdNotReused(IPKCSObject& object, const ObjectLocation& location) {
    const ValcoraObjectVersionData& held = VersionOf(object);
    const u32 counter = ReadObjectChangeCounter(CounterSource::Card);
    if (held.stamp == counter) {
        return;
    }
    bool reused = false;
    Card().IgnoringMissingFile(
        [&] { reused = !IsSameObject(held, VersionIn(ReadRepairedObjectFile(location), counter)); });
    if (reused) {
        ReportGone(object);
    }
}

// A file that does not name itself is the journal of an update that was cut off.
ObjectFileImage ValcoraToken::ReadRepairedObjectFile(const ObjectLocation& location) {
    ObjectFileImage file = ReadObjectFile(Card(), location);
    if (HeaderOf(file).fileId == location.File()) {
        return file;
    }
    if (location.zone != ObjectClass::Sorvek) {
        RecoverFolderOf(location.zone);
    } else if (m_loginState == LoginState::User) {
        Caches().WithUserVerified([&] { RecoverSorvekFolder(); });
    } else {
        // Only the user can repair it. Meanwhile the journal serves, as it holds all the new records.
        return file;
    }
    file = ReadObjectFile(Card(), location);
    if (HeaderOf(file).fileId != location.File()) {
        throw ckeFunctionFailed{};
    }
    return file;
}

void ValcoraToken::LoadRecords(IPKCSObject& object, ByteView image) {
    const ObjectFileHeader header = HeaderOf(image);
    const u32 end = std::min<u32>(header.trailerOffset, LengthOf(image));
    // What an earlier load or a failed update left must not pass for a record of this file.
    for (PKCSAttributeEntry* entry : StoredAttributesOf(object)) {
        entry->recordOffset = 0;
    }
    u32 offset = kObjectHeaderSize;
    for (unsigned record = 0; record < header.recordCount; ++record) {
        LoadAttribute(&object, image.data(), &offset, end);
    }
}

}  // namespace valcora
