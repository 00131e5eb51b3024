// The estimate by which an enlargement is refused on a card that is too full for it.
#include <algorithm>
#include <limits>

#include "core/attribute_record.h"
#include "token/objects/object_file.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// Types that are never stored add nothing, and a private key component adds a bare header whatever
// its reservedSize says.
u64 RecordSize(const PKCSAttributeEntry* entry) {
    if (entry == nullptr) {
        throw ckeGeneralError{};
    }
    const CK_ATTRIBUTE_TYPE type = entry->attribute.type;
    if (IsNeverStored(type)) {
        return 0;
    }
    if (IsPrivateKeyComponent(type)) {
        return kAttributeHeaderSize;
    }
    // The sum starts as u64, so a large reservedSize cannot wrap it.
    return u64{kAttributeHeaderSize} + (IsUlongAttribute(type) ? kUlongValueSize : entry->reservedSize);
}

}  // namespace

// The changes go into the host's object before it is measured, so they stay there whatever the
// caller decides about the size.
u32 ValcoraToken::SetAttributesGetStoredSize(IPKCSObject* object, const CK_ATTRIBUTE* attributes, u32 count) {
    for (const CK_ATTRIBUTE& attribute : std::span{attributes, count}) {
        object->SetAttribute(&EntryToChange(*object, attribute.type), nullptr, attribute.pValue,
                             attribute.ulValueLen, false, false, false);
    }
    u64 size = kObjectHeaderSize + kObjectTrailerSize;
    std::for_each(object->AttributesBegin(), object->AttributesEnd(),
                  [&](const PKCSAttributeEntry* entry) { size += RecordSize(entry); });
    // A total above 4294967295 comes back as that maximum; a plain cast would wrap it to a small
    // number that seems to fit.
    return static_cast<u32>(std::min<u64>(size, std::numeric_limits<u32>::max()));
}

}  // namespace valcora
