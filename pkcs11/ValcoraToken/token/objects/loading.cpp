// Listing the card's objects, and filling a host's object from its file.
#include <algorithm>
#include <array>
#include <optional>

#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "core/attribute_record.h"
#include "token/objects/host_object.h"
#include "token/objects/key_material.h"
#include "token/objects/object_caches.h"
#include "token/objects/object_file.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// How far to read once `file` holds a first reply that filled all it asked for: up to the piece after the
// one that the header's end falls in, so that a file as long as its header says ends in a short reply; a
// file that is longer still, as a journal that a cut update left, to its end.
std::size_t NextReadEnd(ByteView file) {
    const std::size_t declared = std::size_t{ParseObjectFileHeader(file).trailerOffset} + kObjectTrailerSize;
    const std::size_t pieces = declared / kMaxPieceSize + 1;
    return std::clamp(pieces * kMaxPieceSize, file.size() + kMaxPieceSize, std::size_t{kMaxObjectFileSize});
}

// What the file holds and no more. The buffer is zeroed and wiped, and a signature reads its key's file each
// time, so it does not take the room of the largest file there could be. The replies are those of one read
// to the end of the file: pieces at the same offsets, the last one short.
ObjectFileImage ReadObjectFile(ICardAPI& card, const ObjectLocation& location) {
    ObjectFileImage file;
    std::size_t end = kMaxPieceSize;
    while (true) {
        const std::size_t done = file.size();
        file.reserve(end);
        file.resize(end);
        auto length = static_cast<u16>(end - done);
        card.ReadBinary(location.Path(), static_cast<u16>(done), &length, file.data() + done);
        file.resize(done + length);
        if (file.size() < end || end == kMaxObjectFileSize) {
            return file;
        }
        end = done == 0 ? NextReadEnd(file) : kMaxObjectFileSize;
    }
}

// A file that was read as an object's but is too short for a header fails the load as ckeFunctionFailed,
// whichever reader meets it first.
void RequireObjectHeader(ByteView file) {
    if (file.size() < kObjectHeaderSize) {
        throw ckeFunctionFailed{};
    }
}

ObjectFileHeader HeaderOf(ByteView file) {
    RequireObjectHeader(file);
    return ParseObjectFileHeader(file);
}

// A file that does not end with its trailer has no version to tell.
ValcoraObjectVersionData VersionIn(ByteView file, u32 counter, bool counterFromCard) {
    const u16 trailerOffset = HeaderOf(file).trailerOffset;
    if (trailerOffset < kObjectHeaderSize) {
        throw ckeFunctionFailed{};
    }
    ValcoraObjectVersionData version;
    version.known = file.size() == std::size_t{trailerOffset} + kObjectTrailerSize;
    version.version = version.known ? ByteReader{file.last(kObjectTrailerSize)}.U32Le() : counter;
    version.stamp = counter;
    version.stampFromCard = counterFromCard;
    return version;
}

// Ids are used again, but an object keeps the version that it was made with.
bool IsSameObject(const ValcoraObjectVersionData& before, const ValcoraObjectVersionData& now) {
    return before.known == now.known && (!before.known || before.version == now.version);
}

// Outside the public zone only the user writes an object's file, and a new one gets a random version. Other
// software gives it the counter at the object's creation, which anybody connected can set: a replacement that
// it makes after the counter was wound back carries the version of the object before it. A key's file repeats
// the modulus of the key that the card computes with, which no update may change, so a key is told apart
// whoever made it.
bool FileShowsTheKey(const ObjectLocation& location) {
    return location.zone != ObjectClass::Public &&
           (location.kind == object_kind::kPrivateKey || location.kind == object_kind::kPublicKey);
}

bool HoldsSameKey(IPKCSObject& object, const ObjectLocation& location, ByteView file) {
    if (!FileShowsTheKey(location)) {
        return true;
    }
    RequireObjectHeader(file);
    const std::optional<ByteView> inFile = RecordValueIn(ParseObjectFile(file), CKA_MODULUS);
    const ByteView held = OptionalValue(object, CKA_MODULUS);
    return inFile && !held.empty() && std::ranges::equal(*inFile, held);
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

    const u32 counter = ReadObjectChangeCounter(CounterSource::AnyCopy);
    const ValcoraObjectVersionData version = VersionIn(file, counter, HasCountersOfTransaction());
    if (expected && (!IsSameObject(*expected, version) || !HoldsSameKey(object, location, file))) {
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

// Whatever the counter says, since anybody connected can set it. A file that is missing belongs to no other
// object either.
void ValcoraToken::RequireIdNotReused(IPKCSObject& object, const ObjectLocation& location) {
    const ValcoraObjectVersionData held = VersionOf(object);
    bool reused = false;
    Card().IgnoringMissingFile([&] {
        if (held.known && !FileShowsTheKey(location) && ReadTrailerOf(object, location) == held.version) {
            return;
        }
        const ObjectFileImage file = ReadRepairedObjectFile(location);
        reused = !IsSameObject(held, VersionIn(file, held.stamp, held.stampFromCard)) ||
                 !HoldsSameKey(object, location, file);
    });
    if (reused) {
        ReportGone(object);
    }
}

// Another object of the same size is told from this one by its version, or its key; an update by another
// process that moved the records is told by a version at another place.
bool ValcoraToken::FileShowsHeldObject(IPKCSObject& object, const ObjectLocation& location) {
    if (FileShowsTheKey(location)) {
        RequireIdNotReused(object, location);
        return true;
    }
    const ValcoraObjectVersionData& held = VersionOf(object);
    return held.known && ReadTrailerOf(object, location) == held.version;
}

// One command. Where the object has grown or shrunk since it was loaded, the bytes read are no version of it.
std::optional<u32> ValcoraToken::ReadTrailerOf(IPKCSObject& object, const ObjectLocation& location) {
    u32 trailerOffset = 0;
    if (!IgnoringAllErrors([&] { trailerOffset = kObjectHeaderSize + GetObjectStorageSize(object); }) ||
        trailerOffset + kObjectTrailerSize > kMaxObjectFileSize) {
        return std::nullopt;
    }
    std::array<u8, kObjectTrailerSize> trailer{};
    u16 length = kObjectTrailerSize;
    Card().ReadBinary(location.Path(), static_cast<u16>(trailerOffset), &length, trailer.data());
    if (length != kObjectTrailerSize) {
        return std::nullopt;
    }
    return ByteReader{trailer}.U32Le();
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
    RequireObjectHeader(image);
    // What an earlier load or a failed update left must not pass for a record of this file.
    for (PKCSAttributeEntry* entry : StoredAttributesOf(object)) {
        entry->recordOffset = 0;
    }
    const ObjectFileContents contents = ParseObjectFile(image);
    for (const ObjectFileRecord& stored : contents.records) {
        LoadAttributeRecord(object, stored.record, stored.offset);
    }
}

}  // namespace valcora
