// One attribute in an object's file: type, flags, length, the value, and fill up to the reserved room.
#include "core/attribute_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/arguments.h"
#include "core/log.h"
#include "core/token_base.h"

namespace valcora {
namespace {

constexpr u32 kMaxRoom = 0xFFFF;
constexpr u32 kFlagsOffset = 2;
constexpr u16 kStoredVendorBit = 0x8000;

using RecordReader = BasicByteReader<ckeGeneralError>;

u16 StoredTypeOf(CK_ATTRIBUTE_TYPE type) {
    const auto stored = static_cast<u16>((type & CKA_VENDOR_DEFINED) != 0 ? type | kStoredVendorBit : type);
    // A reader would take the record's first byte for the fill of the one before.
    if (HighByte(stored) == kAttributeFill) {
        throw ckeGeneralError{};
    }
    return stored;
}

CK_ATTRIBUTE_TYPE TypeOfStored(u16 stored) {
    return (stored & kStoredVendorBit) != 0 ? (stored ^ kStoredVendorBit) | CKA_VENDOR_DEFINED : stored;
}

std::string TwoHexDigits(u8 byte) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

void LogRecord(u16 storedType, u32 offset, u32 length, u32 reservedSize, const std::string& value) {
    LogSecondary("  ITokenBaseImp::StoreAttribute - type - ", InHex(storedType), " off - ",
                 InHex(offset + kFlagsOffset), " ", "length - ", InHex(length),
                 " maxSize = ", InHex(reservedSize), " written length MSB - 0x",
                 TwoHexDigits(HighByte(length)), " LSB = 0x", TwoHexDigits(LowByte(length)),
                 " off = ", offset + kAttributeHeaderSize, "  value = 0x", value);
}

}  // namespace

AttributeRecord ParseAttributeRecord(ByteView records) {
    RecordReader reader{records};
    const CK_ATTRIBUTE_TYPE type = TypeOfStored(reader.U16());
    const u8 flags = reader.U8();
    const u16 length = reader.U16();
    const ByteView value = RecordReader{reader}.Take(IsUlongAttribute(type) ? kUlongValueSize : length);
    reader.Skip(length);
    const ByteView rest = reader.Rest();
    const auto fillEnd = std::ranges::find_if(rest, [](u8 byte) { return byte != kAttributeFill; });
    return {type, flags, value, length + static_cast<u32>(fillEnd - rest.begin())};
}

RecordShape ShapeOfRecord(IPKCSObject& object, const PKCSAttributeEntry& entry) {
    const CK_ATTRIBUTE_TYPE type = entry.attribute.type;
    bool available = false;
    const bool keptBack = !IgnoringAllErrors([&] { available = object.IsValueAvailable(&entry); });
    if (keptBack && IsPrivateKeyComponent(type)) {
        return {0, 0, false};
    }
    const u32 length = entry.attribute.ulValueLen;
    const u32 room = std::max(length, entry.reservedSize);
    if (room > kMaxRoom) {
        throw ckeGeneralError{};
    }
    return IsUlongAttribute(type) ? RecordShape{kUlongValueSize, kUlongValueSize, available}
                                  : RecordShape{length, room, available};
}

PKCSAttributeEntry& EntryToChange(IPKCSObject& object, CK_ATTRIBUTE_TYPE type) {
    PKCSAttributeEntry* entry = object.FindAttribute(type);
    if (entry == nullptr) {
        throw ckeAttributeTypeInvalid{};
    }
    return *entry;
}

u32 UlongValueOf(const PKCSAttributeEntry& entry) {
    u32 number = 0;
    if (const ByteView value = ValueOf(entry); !value.empty()) {
        std::memcpy(&number, value.data(), std::min(value.size(), sizeof number));
    }
    return number;
}

std::string LoggableBytes(IPKCSObject& object, ByteView bytes) {
    const ObjectKind kind = object.GetKind();
    std::string text;
    if ((kind == object_kind::kPublicKey || kind == object_kind::kCertificate) && object.IsPublic() &&
        !object.IsSorvekObject()) {
        for (const u8 byte : bytes) {
            text += TwoHexDigits(byte) + ' ';
        }
    }
    return text;
}

void ITokenBaseImp::StoreAttribute(IPKCSObject* object, PKCSAttributeEntry* attribute, u8* buffer,
                                   u32* offset, u32 bufferSize, bool zeroValue) {
    RequireNonNull(object, attribute, buffer, offset);
    const CK_ATTRIBUTE_TYPE type = attribute->attribute.type;
    if (IsNeverStored(type)) {
        return;
    }
    const u16 storedType = StoredTypeOf(type);
    const RecordShape shape = ShapeOfRecord(*object, *attribute);
    const u32 size = kAttributeHeaderSize + shape.room;
    if (u64{*offset} + size > bufferSize) {
        throw ckeGeneralError{};
    }

    const MutableByteView record{buffer + *offset, size};
    const MutableByteView value = record.subspan(kAttributeHeaderSize, shape.length);
    std::ranges::fill(record, kAttributeFill);
    std::ranges::copy(std::array{HighByte(storedType), LowByte(storedType), LowByte(attribute->flags),
                                 HighByte(shape.length), LowByte(shape.length)},
                      record.begin());

    ByteView copied;
    if (shape.hasValue && zeroValue) {
        std::ranges::fill(value, 0);
    } else if (shape.hasValue && IsUlongAttribute(type)) {
        const u32 number = UlongValueOf(*attribute);
        std::ranges::copy(
            std::array{LowByte(number), HighByte(number), LowByte(number >> 16), HighByte(number >> 16)},
            value.begin());
    } else if (shape.hasValue) {
        copied = ValueOf(*attribute);
        std::ranges::copy(copied, value.begin());
    }

    if (HasSecondaryLog()) {
        LogRecord(storedType, *offset, shape.length, std::min(attribute->reservedSize, shape.room),
                  LoggableBytes(*object, copied));
    }
    *offset += size;
}

void LoadAttributeRecord(IPKCSObject& object, const AttributeRecord& record, u32 offset) {
    PKCSAttributeEntry* entry = object.FindAttribute(record.type);
    if (entry == nullptr) {
        throw ckeGeneralError{};
    }
    if (IsUlongAttribute(record.type)) {
        const CK_ULONG number = RecordReader{record.value}.U32Le();
        entry->SetValue(&number, sizeof number);
    } else {
        entry->SetValue(record.value.data(), LengthOf(record.value));
    }
    entry->flags = record.flags;
    entry->recordOffset = offset;
    entry->reservedSize = record.room;
}

void ITokenBaseImp::LoadAttribute(IPKCSObject* object, const u8* image, u32* offset, u32 imageSize) {
    RequireNonNull(object, image, offset);
    RecordReader reader{{image, imageSize}};
    reader.Skip(*offset);
    const AttributeRecord record = ParseAttributeRecord(reader.Rest());
    LoadAttributeRecord(*object, record, *offset);
    *offset += kAttributeHeaderSize + record.room;
}

}  // namespace valcora
