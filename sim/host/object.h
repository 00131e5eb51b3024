// The host's PKCS#11 objects, as the token reads, fills and stores them.
#pragma once

#include <memory>
#include <string>

#include "sim/host/templates.h"
#include "valcora/host_objects.h"

namespace valcora::sim {

// An empty value has a null pointer. The six CK_ULONG attributes start as 0, with length and room 4.
class AttributeEntry final : public PKCSAttributeEntry {
public:
    explicit AttributeEntry(CK_ATTRIBUTE_TYPE type);
    AttributeEntry(const AttributeEntry&) = delete;
    AttributeEntry& operator=(const AttributeEntry&) = delete;

    void SetValue(const void* value, u32 length) override;
    bool DoesNotFit(u32 length) const override { return length > reservedSize; }

private:
    Bytes m_value;
};

// The attributes that an object of this kind has, in the order of their records on the card.
std::vector<CK_ATTRIBUTE_TYPE> AttributeTypesOf(ObjectKind kind);

// A test that needs a misbehaving host object derives from this one.
class Object : public IPKCSObject {
public:
    // An empty object, to be loaded.
    explicit Object(ObjectKind kind) : Object(kind, AttributeTypesOf(kind)) {}
    Object(ObjectKind kind, const std::vector<CK_ATTRIBUTE_TYPE>& types);
    // ckeAttributeTypeInvalid for an attribute that the kind does not have.
    explicit Object(const Template& description);

    // The values in memory; ckeAttributeTypeInvalid for an attribute that the object does not have.
    PKCSAttributeEntry& Entry(CK_ATTRIBUTE_TYPE type);
    Bytes Value(CK_ATTRIBUTE_TYPE type);
    u32 NumberOf(CK_ATTRIBUTE_TYPE type);
    bool IsSet(CK_ATTRIBUTE_TYPE flag);
    void Set(const Attribute& attribute);

    // Of a stored object.
    ValcoraObjectId Id() const;

    PKCSAttributeEntry* FindAttribute(CK_ATTRIBUTE_TYPE type) override;
    void SetAttribute(PKCSAttributeEntry* entry, IToken* token, const void* value, u32 length, bool write,
                      bool single, bool journaled) override;
    AttributePosition AttributesBegin() override { return m_order.begin(); }
    AttributePosition AttributesEnd() override { return m_order.end(); }
    u32 GetStoredSize() override;
    bool IsValueAvailable(const PKCSAttributeEntry* entry) override;
    bool IsTokenObject() override { return IsSet(CKA_TOKEN); }
    void SetLoaded(bool isLoaded) override { loaded = isLoaded; }
    void SetPublicId(bool isPublic) override { hasPublicId = isPublic; }
    bool IsPublic() override { return !IsPrivate(); }
    bool IsSorvekObject() override { return inSorvekZone; }
    bool IsPrivate() override { return IsSet(CKA_PRIVATE); }
    ObjectKind GetKind() override { return m_kind; }
    void SetKind(ObjectKind kind) override { m_kind = kind; }
    IObjectId* GetObjectId() override { return m_id.get(); }
    void SetObjectId(IObjectId* id) override { m_id.reset(id); }
    IObjectVersionData* GetVersionData() override { return m_version.get(); }
    void SetVersionData(IObjectVersionData* version) override { m_version.reset(version); }
    bool AcceptsValueLength() override { return FindAttribute(CKA_VALUE_LEN) != nullptr; }
    void SetValueLength(u32 length) override { Set(Number(CKA_VALUE_LEN, length)); }
    u32 GetValueLength() override { return NumberOf(CKA_VALUE_LEN); }

    bool inSorvekZone = false;
    bool loaded = false;
    bool hasPublicId = false;

private:
    bool KeepsBack(CK_ATTRIBUTE_TYPE type);

    ObjectKind m_kind;
    std::list<AttributeEntry> m_entries;
    AttributeList m_order;
    std::unique_ptr<IObjectId> m_id;
    std::unique_ptr<IObjectVersionData> m_version;
};

class ObjectFactory final : public IObjectFactory {
public:
    IPKCSObject* Create(ObjectKind kind, IToken*, u32) override { return new Object{kind}; }
};

// The attributes as IFileSystem::SetAttributeValue takes them. The result points into `attributes`.
std::vector<CK_ATTRIBUTE> ToCryptoki(const Attributes& attributes);

}  // namespace valcora::sim
