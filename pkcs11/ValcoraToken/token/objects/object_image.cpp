// Turning a host's object into its card file.
#include <algorithm>
#include <limits>

#include "cardapi/arguments.h"
#include "core/log.h"
#include "token/card_files.h"
#include "token/objects/host_object.h"
#include "token/objects/object_file.h"
#include "token/valcora_token.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

constexpr u16 kFrameSize = kObjectHeaderSize + kObjectTrailerSize;

EFAccess ObjectFileAccess(ObjectClass zone) {
    if (zone == ObjectClass::Public) {
        return EFAccess::Free;
    }
    return zone == ObjectClass::Private ? EFAccess::User : EFAccess::UserWrites;
}

}  // namespace

u32 ValcoraToken::GetObjectFileSize(IPKCSObject* object) {
    return Required(object).GetStoredSize() + kFrameSize;
}

u16 ValcoraToken::GetObjectStorageSize(IPKCSObject& object) {
    u64 size = 0;
    for (const PKCSAttributeEntry* entry : StoredAttributesOf(object)) {
        size += kAttributeHeaderSize + ShapeOfRecord(object, *entry).room;
    }
    if (size + kFrameSize > kMaxObjectFileSize) {
        throw ckeGeneralError{};
    }
    return static_cast<u16>(size);
}

ObjectFileImage ValcoraToken::BuildObjectImage(const ObjectLocation& location, IPKCSObject& object,
                                               std::vector<u32>& offsets) {
    const std::vector<PKCSAttributeEntry*> entries = StoredAttributesOf(object);
    if (entries.size() > std::numeric_limits<u8>::max()) {
        throw ckeGeneralError{};
    }
    const u16 recordsSize = GetObjectStorageSize(object);
    const auto trailerOffset = static_cast<u16>(kObjectHeaderSize + recordsSize);

    ByteWriter frame;
    frame.U8(kObjectIdle).U8(HighByte(location.File())).U16(location.File());
    frame.U16(trailerOffset).U8(static_cast<u8>(entries.size()));
    ObjectFileImage image = frame.Fill(recordsSize, 0).U32Le(VersionOf(object).version).Take();

    offsets.clear();
    u32 offset = kObjectHeaderSize;
    for (PKCSAttributeEntry* entry : entries) {
        offsets.push_back(offset);
        StoreAttribute(&object, entry, image.data(), &offset, trailerOffset,
                       IsSecretKeyValue(location.kind, entry->attribute.type));
    }
    return image;
}

ObjectFileHeaderBytes ValcoraToken::CreateWEFObject(const ObjectLocation& location, IPKCSObject& object,
                                                    NewFile file) {
    std::vector<u32> offsets;
    ObjectFileImage image = BuildObjectImage(location, object, offsets);
    auto offset = offsets.begin();
    for (PKCSAttributeEntry* entry : StoredAttributesOf(object)) {
        entry->recordOffset = *offset++;
    }
    const bool isScratch = file == NewFile::Scratch;
    ObjectFileHeaderBytes whole{};
    std::copy_n(image.begin(), whole.size(), whole.begin());
    if (!isScratch) {
        image.front() = kObjectBusy;
        image[kObjectRecordCountOffset] = 0;
    }

    if (HasSecondaryLog()) {
        LogSecondary(" ValcoraToken::CreateWEFObject objDump = 0x", LoggableBytes(object, image), "\n");
    }
    CreateFileWith(Card(), location.PathOf(isScratch ? card_file::kScratch : location.File()),
                   ValcoraEFAccessCondition{ObjectFileAccess(location.zone), m_authMode}, image);
    Card().ActivateDF(location.Folder());
    return whole;
}

void ValcoraToken::FinishObjectFile(const ObjectLocation& location, const ObjectFileHeaderBytes& header) {
    UpdateFileBytes(Card(), location.Path(), 0, header);
}

void ValcoraToken::WriteObjectBusyFlag(ObjectKind kind, const IObjectId* id, u8 value) {
    UpdateFileBytes(Card(), LocationOf(kind, id).Path(), 0, {&value, 1});
}

}  // namespace valcora
