// Which attributes get a record in an object's card file, and of what size.
#pragma once

#include <string>

#include "core/bytes.h"
#include "valcora/host_objects.h"

namespace valcora {

inline constexpr u32 kAttributeHeaderSize = 5;  // Type, flags and length.
inline constexpr u32 kAttributeLengthOffset = 3;
inline constexpr u32 kUlongValueSize = 4;
inline constexpr u8 kAttributeFill = 0xFF;  // Between a value and the end of its room.

constexpr bool IsNeverStored(CK_ATTRIBUTE_TYPE type) {
    return type == CKA_ALWAYS_AUTHENTICATE || type == (CKA_VENDOR_DEFINED | 0x12) ||
           type == (CKA_VENDOR_DEFINED | 0x13);
}

// Stored in kUlongValueSize bytes, whatever the host's entry says.
constexpr bool IsUlongAttribute(CK_ATTRIBUTE_TYPE type) {
    return type == CKA_CLASS || type == CKA_CERTIFICATE_TYPE || type == CKA_KEY_TYPE ||
           type == CKA_MODULUS_BITS || type == CKA_VALUE_LEN || type == CKA_KEY_GEN_MECHANISM;
}

constexpr bool IsPrivateKeyComponent(CK_ATTRIBUTE_TYPE type) {
    return type >= CKA_PRIVATE_EXPONENT && type <= CKA_COEFFICIENT;
}

struct RecordShape {
    u32 length;     // What the length field says.
    u32 room;       // The bytes after the header: the value and its fill.
    bool hasValue;  // False when the object keeps the value back.
};

// One record as the card holds it. `value` has the four bytes of a CK_ULONG attribute whatever the length
// field says; `room` is not stored, but counted: the length, and all the fill that follows.
struct AttributeRecord {
    CK_ATTRIBUTE_TYPE type;
    u8 flags;
    ByteView value;
    u32 room;
};

// The record at the start of `records`, which end where the file's records end, so that the fill is not
// taken from what follows. ckeGeneralError when the record runs past that end.
AttributeRecord ParseAttributeRecord(ByteView records);

// Gives the object's attribute the record's value, flags and room, and notes the record's offset in the file.
// ckeGeneralError when the object has no attribute of the record's type.
void LoadAttributeRecord(IPKCSObject& object, const AttributeRecord& record, u32 offset);

// The components of a sensitive key get an empty record. ckeGeneralError for more room than a file has.
RecordShape ShapeOfRecord(IPKCSObject& object, const PKCSAttributeEntry& entry);

// For a type from a caller's template: ckeAttributeTypeInvalid when the object has no such attribute.
PKCSAttributeEntry& EntryToChange(IPKCSObject& object, CK_ATTRIBUTE_TYPE type);

inline ByteView ValueOf(const PKCSAttributeEntry& entry) {
    return ViewOf(static_cast<const u8*>(entry.attribute.pValue), entry.attribute.ulValueLen);
}

// The value of an unsigned-long attribute; 0 when it has none.
u32 UlongValueOf(const PKCSAttributeEntry& entry);

// Values for the log, as "0a ff ". Empty but for public keys and certificates that anybody may read.
std::string LoggableBytes(IPKCSObject& object, ByteView bytes);

}  // namespace valcora
