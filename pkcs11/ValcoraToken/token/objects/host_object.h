// Reading and setting what the host's object holds.
#pragma once

#include <vector>

#include "cardapi/object_location.h"
#include "core/attribute_record.h"

namespace valcora {

// ckeArgumentsBad unless an object of this kind can have a file.
void RequireValidKind(ObjectKind kind);

// ckeArgumentsBad for a missing id, or one that this token did not make.
ObjectLocation LocationOf(ObjectKind kind, const IObjectId* id);

// The folder is the id's, whatever the attributes say by now: the same id in another is another object.
ObjectLocation LocationOf(IPKCSObject& object);

// Gives the object the kind and the id.
void Place(IPKCSObject& object, const ObjectLocation& location);

// ckeFunctionFailed when the object has none.
ValcoraObjectVersionData& VersionOf(IPKCSObject& object);
void SetVersion(IPKCSObject& object, const ValcoraObjectVersionData& version);

// Tells the host that the object is no longer on the card, and throws ckeObjectHandleInvalid.
[[noreturn]] void ReportGone(IPKCSObject& object);

// The attributes that get a record, in the file's order. ckeGeneralError for an empty place in the list.
std::vector<PKCSAttributeEntry*> StoredAttributesOf(IPKCSObject& object);
std::vector<u32> RecordOffsetsOf(IPKCSObject& object);

// The value of a secret key lives in the card's key alone; its record holds zeros.
constexpr bool IsSecretKeyValue(ObjectKind kind, CK_ATTRIBUTE_TYPE type) {
    return kind == object_kind::kSecretKey && type == CKA_VALUE;
}

// Empty when the object lacks the attribute. A view lasts until the attribute is set.
ByteView OptionalValue(IPKCSObject& object, CK_ATTRIBUTE_TYPE type);

// These give ckeGeneralError when the object lacks the attribute or, but for the first, a value for it.
PKCSAttributeEntry& RequiredEntry(IPKCSObject& object, CK_ATTRIBUTE_TYPE type);
ByteView RequiredValue(IPKCSObject& object, CK_ATTRIBUTE_TYPE type);
CK_ULONG RequiredUlong(IPKCSObject& object, CK_ATTRIBUTE_TYPE type);

// In memory only.
void SetValue(IPKCSObject& object, CK_ATTRIBUTE_TYPE type, ByteView value);
void SetUlong(IPKCSObject& object, CK_ATTRIBUTE_TYPE type, CK_ULONG value);

}  // namespace valcora
