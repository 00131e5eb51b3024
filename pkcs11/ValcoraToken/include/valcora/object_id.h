// What names a PKCS#11 object on the card, and what tells whether a loaded copy of it is current.
#pragma once

#include "valcora/types.h"

namespace valcora {

// The high byte of an object's file identifiers. Hosts use further values inside a kind (0x250, say), so this
// is a number and not an enumeration.
using ObjectKind = u32;

namespace object_kind {
inline constexpr ObjectKind kPublicKey = 0x100;
inline constexpr ObjectKind kPrivateKey = 0x200;
inline constexpr ObjectKind kSecretKey = 0x300;
inline constexpr ObjectKind kCertificate = 0x400;
// Two kinds without key material, to which the host gives their meaning.
inline constexpr ObjectKind kData = 0x500;
inline constexpr ObjectKind kOther = 0x600;
}  // namespace object_kind

// The zone, and so the card folder, that an object lives in.
enum class ObjectClass : u8 {
    Private = 1,
    Public = 2,
    Sorvek = 3,  // The maker's zone.
};

class IObjectId {
public:
    virtual ~IObjectId() = default;
    virtual bool IsEqual(const IObjectId& other) const;
    virtual bool IsPrivate() const = 0;
    virtual bool IsPublic() const = 0;
    virtual bool IsVendorObject() const = 0;
    virtual bool IsOtherClass() const = 0;

    // The text belongs to the identifier and lasts until the next call.
    virtual const char* GetIdString() const = 0;
};

// An id is unique within one kind and one class.
class ValcoraObjectId : public IObjectId {
public:
    ValcoraObjectId(u8 id, ObjectClass objectClass) : m_id(id), m_class(objectClass) {}

    // Throws std::bad_cast when `other` is not a ValcoraObjectId.
    bool IsEqual(const IObjectId& other) const override;
    bool IsPrivate() const override { return m_class == ObjectClass::Private; }
    bool IsPublic() const override { return m_class == ObjectClass::Public; }
    bool IsVendorObject() const override { return m_class == ObjectClass::Sorvek; }
    bool IsOtherClass() const override { return false; }

    // One character: the id byte.
    const char* GetIdString() const override;

    [[nodiscard]] u8 Id() const { return m_id; }
    [[nodiscard]] ObjectClass Class() const { return m_class; }

private:
    u8 m_id;
    ObjectClass m_class;
    mutable char m_text[2] = {};
};
static_assert(sizeof(ValcoraObjectId) == 16);

// Opaque to the host, which keeps it with the object and deletes it.
class IObjectVersionData {
public:
    virtual ~IObjectVersionData() = default;
};

class ValcoraObjectVersionData : public IObjectVersionData {
public:
    u32 version = 0;     // The trailer of the object's file.
    bool known = false;  // `version` holds a value.
    // `stamp` was read from the card in the transaction that set it. A copy of the counter can be written by
    // any process of the session, and the stamp it gave may already be that of a later change.
    bool stampFromCard = false;
    u32 stamp = 0;  // The card's object-change counter when the object was last seen to be current.
};
static_assert(sizeof(ValcoraObjectVersionData) == 24);

}  // namespace valcora
