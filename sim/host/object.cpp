#include "sim/host/object.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "sim/host/refusals.h"
#include "valcora/token.h"

namespace valcora::sim {
namespace {

constexpr u32 kRecordHeaderSize = 5;

constexpr std::array kNumberTypes = {CKA_CLASS,        CKA_CERTIFICATE_TYPE, CKA_KEY_TYPE,
                                     CKA_MODULUS_BITS, CKA_VALUE_LEN,        CKA_KEY_GEN_MECHANISM};

std::vector<CK_ATTRIBUTE_TYPE> TypesPeculiarTo(ObjectKind kind) {
    switch (kind) {
        case object_kind::kPublicKey:
            return {CKA_KEY_TYPE, CKA_ID, CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT};
        case object_kind::kPrivateKey:
            return {CKA_KEY_TYPE,
                    CKA_ID,
                    CKA_SENSITIVE,
                    CKA_EXTRACTABLE,
                    CKA_ALWAYS_AUTHENTICATE,
                    CKA_MODULUS,
                    CKA_PUBLIC_EXPONENT,
                    CKA_PRIVATE_EXPONENT,
                    CKA_PRIME_1,
                    CKA_PRIME_2,
                    CKA_EXPONENT_1,
                    CKA_EXPONENT_2,
                    CKA_COEFFICIENT};
        case object_kind::kSecretKey:
            return {CKA_KEY_TYPE, CKA_ID, CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_VALUE_LEN, CKA_VALUE};
        case object_kind::kCertificate:
            return {CKA_CERTIFICATE_TYPE, CKA_ID, CKA_SUBJECT, CKA_VALUE};
        default:
            return {CKA_APPLICATION, CKA_VALUE};
    }
}

}  // namespace

AttributeEntry::AttributeEntry(CK_ATTRIBUTE_TYPE type) {
    attribute.type = type;
    if (std::ranges::count(kNumberTypes, type) != 0) {
        const CK_ULONG zero = 0;
        SetValue(&zero, sizeof zero);
    }
}

void AttributeEntry::SetValue(const void* value, u32 length) {
    const auto* bytes = static_cast<const u8*>(value);
    m_value = Bytes(bytes, bytes + length);
    attribute.pValue = m_value.empty() ? nullptr : m_value.data();
    attribute.ulValueLen = length;
    reservedSize = std::max(reservedSize, length);
}

std::vector<CK_ATTRIBUTE_TYPE> AttributeTypesOf(ObjectKind kind) {
    std::vector<CK_ATTRIBUTE_TYPE> types = TypesPeculiarTo(kind);
    types.insert(types.begin(), {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_LABEL});
    return types;
}

Object::Object(ObjectKind kind, const std::vector<CK_ATTRIBUTE_TYPE>& types) : m_kind(kind) {
    for (const CK_ATTRIBUTE_TYPE type : types) {
        m_order.push_back(&m_entries.emplace_back(type));
    }
}

Object::Object(const Template& description) : Object(description.kind) {
    inSorvekZone = description.inSorvekZone;
    for (const Attribute& attribute : description.attributes) {
        Set(attribute);
    }
}

PKCSAttributeEntry& Object::Entry(CK_ATTRIBUTE_TYPE type) {
    for (AttributeEntry& entry : m_entries) {
        if (entry.attribute.type == type) {
            return entry;
        }
    }
    throw ckeAttributeTypeInvalid{};
}

Bytes Object::Value(CK_ATTRIBUTE_TYPE type) {
    const CK_ATTRIBUTE attribute = Entry(type).attribute;
    const auto* bytes = static_cast<const u8*>(attribute.pValue);
    return {bytes, bytes + attribute.ulValueLen};
}

u32 Object::NumberOf(CK_ATTRIBUTE_TYPE type) {
    Bytes value = Value(type);
    u32 number = 0;
    value.resize(sizeof number);
    std::memcpy(&number, value.data(), sizeof number);
    return number;
}

bool Object::IsSet(CK_ATTRIBUTE_TYPE flag) {
    return FindAttribute(flag) != nullptr && NumberOf(flag) != 0;
}

void Object::Set(const Attribute& attribute) {
    PKCSAttributeEntry& entry = Entry(attribute.type);
    entry.SetValue(attribute.value.data(), static_cast<u32>(attribute.value.size()));
    entry.reservedSize = std::max(entry.reservedSize, attribute.reservedSize);
}

ValcoraObjectId Object::Id() const {
    if (m_id == nullptr) {
        throw ckeObjectHandleInvalid{};
    }
    return dynamic_cast<const ValcoraObjectId&>(*m_id);
}

PKCSAttributeEntry* Object::FindAttribute(CK_ATTRIBUTE_TYPE type) {
    const auto found = std::ranges::find_if(
        m_entries, [type](const AttributeEntry& entry) { return entry.attribute.type == type; });
    return found == m_entries.end() ? nullptr : &*found;
}

void Object::SetAttribute(PKCSAttributeEntry* entry, IToken* token, const void* value, u32 length, bool write,
                          bool single, bool journaled) {
    entry->SetValue(value, length);
    if (token != nullptr && write && IsTokenObject()) {
        token->WriteObjectAttributes(this, entry, entry->reservedSize, single, journaled);
    }
}

u32 Object::GetStoredSize() {
    u32 size = 0;
    for (const AttributeEntry& entry : m_entries) {
        const CK_ATTRIBUTE_TYPE type = entry.attribute.type;
        if (type != CKA_ALWAYS_AUTHENTICATE) {
            size += kRecordHeaderSize + (KeepsBack(type) ? 0 : entry.reservedSize);
        }
    }
    return size;
}

bool Object::IsValueAvailable(const PKCSAttributeEntry* entry) {
    if (KeepsBack(entry->attribute.type)) {
        throw ckeAttributeSensitive{};
    }
    return true;
}

bool Object::KeepsBack(CK_ATTRIBUTE_TYPE type) {
    return type >= CKA_PRIVATE_EXPONENT && type <= CKA_COEFFICIENT && IsSet(CKA_SENSITIVE);
}

std::vector<CK_ATTRIBUTE> ToCryptoki(const Attributes& attributes) {
    std::vector<CK_ATTRIBUTE> records;
    records.reserve(attributes.size());
    for (const Attribute& attribute : attributes) {
        records.push_back({attribute.type, const_cast<u8*>(attribute.value.data()),
                           static_cast<CK_ULONG>(attribute.value.size())});
    }
    return records;
}

}  // namespace valcora::sim
