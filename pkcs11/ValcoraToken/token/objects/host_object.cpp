/*
 * Turns the host's generic objects into what the token works with: a place on the card, version
 * data and the entries that get a file record. Ids and version data arrive as base types and are
 * cast to the token's own classes, so a missing one and a foreign one end in the same exception.
 * The attribute getters build on each other, from an optional view to a required number.
 */
#include "token/objects/host_object.h"

#include <algorithm>
#include <memory>

namespace valcora {
namespace {

constexpr ObjectKind kKindStep = 0x10;
constexpr ObjectKind kLastKind = 0x700;

}  // namespace

void RequireValidKind(ObjectKind kind) {
    // Zero needs its own test because its remainder is 0 too. Of the rest, 0x20 passes, 0x25
    // leaves a remainder of 5, and 0x710 is past the last kind.
    if (kind == 0 || kind % kKindStep != 0 || kind > kLastKind) {
        throw ckeArgumentsBad{};
    }
}

ObjectLocation LocationOf(ObjectKind kind, const IObjectId* id) {
    const auto* ours = dynamic_cast<const ValcoraObjectId*>(id);
    if (ours == nullptr) {
        throw ckeArgumentsBad{};
    }
    return {kind, ours->Id(), ours->Class()};
}

ObjectLocation LocationOf(IPKCSObject& object) {
    return LocationOf(object.GetKind(), object.GetObjectId());
}

void Place(IPKCSObject& object, const ObjectLocation& location) {
    object.SetObjectId(std::make_unique<ValcoraObjectId>(location.ObjectId()).release());
    object.SetKind(location.kind);
}

ValcoraObjectVersionData& VersionOf(IPKCSObject& object) {
    auto* version = dynamic_cast<ValcoraObjectVersionData*>(object.GetVersionData());
    if (version == nullptr) {
        throw ckeFunctionFailed{};
    }
    return *version;
}

void SetVersion(IPKCSObject& object, const ValcoraObjectVersionData& version) {
    object.SetVersionData(std::make_unique<ValcoraObjectVersionData>(version).release());
}

void ReportGone(IPKCSObject& object) {
    // Set before the throw, so the host sees the flag even though the call fails.
    object.onToken = false;
    throw ckeObjectHandleInvalid{};
}

std::vector<PKCSAttributeEntry*> StoredAttributesOf(IPKCSObject& object) {
    std::vector<PKCSAttributeEntry*> entries{object.AttributesBegin(), object.AttributesEnd()};
    // Must come before the filter below, which dereferences each entry.
    if (std::ranges::count(entries, nullptr) != 0) {
        throw ckeGeneralError{};
    }
    std::erase_if(entries,
                  [](const PKCSAttributeEntry* entry) { return IsNeverStored(entry->attribute.type); });
    return entries;
}

std::vector<u32> RecordOffsetsOf(IPKCSObject& object) {
    std::vector<u32> offsets;
    // Same order as StoredAttributesOf, so the two lists can be matched by index.
    for (const PKCSAttributeEntry* entry : StoredAttributesOf(object)) {
        offsets.push_back(entry->recordOffset);
    }
    return offsets;
}

// An absent attribute and one without a value look alike here; RequiredEntry tells them apart.
ByteView OptionalValue(IPKCSObject& object, CK_ATTRIBUTE_TYPE type) {
    const PKCSAttributeEntry* entry = object.FindAttribute(type);
    return entry == nullptr ? ByteView{} : ValueOf(*entry);
}

PKCSAttributeEntry& RequiredEntry(IPKCSObject& object, CK_ATTRIBUTE_TYPE type) {
    PKCSAttributeEntry* entry = object.FindAttribute(type);
    if (entry == nullptr) {
        throw ckeGeneralError{};
    }
    return *entry;
}

ByteView RequiredValue(IPKCSObject& object, CK_ATTRIBUTE_TYPE type) {
    const ByteView value = OptionalValue(object, type);
    if (value.empty()) {
        throw ckeGeneralError{};
    }
    return value;
}

CK_ULONG RequiredUlong(IPKCSObject& object, CK_ATTRIBUTE_TYPE type) {
    // An absent attribute has size 0 and fails here as well.
    if (OptionalValue(object, type).size() != sizeof(CK_ULONG)) {
        throw ckeGeneralError{};
    }
    return UlongValueOf(RequiredEntry(object, type));
}

void SetValue(IPKCSObject& object, CK_ATTRIBUTE_TYPE type, ByteView value) {
    // Replaces a value but adds no attribute: the object must already have the entry.
    RequiredEntry(object, type).SetValue(value.data(), LengthOf(value));
}

void SetUlong(IPKCSObject& object, CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
    RequiredEntry(object, type).SetValue(&value, sizeof value);
}

}  // namespace valcora
