// The sessions and PKCS#11 objects that the host makes and the token works on.
//
// The host implements these classes. The token calls their operations by position, so the reserved ones
// hold the places of operations that only the host uses.
#pragma once

#include <list>

#include "valcora/handle_collection.h"
#include "valcora/object_id.h"
#include "valcora/pkcs11_types.h"

namespace valcora {

class IToken;

class ISession : public CHandleObject {
public:
    virtual void Reserved1() {}
    virtual bool IsReadWrite() const = 0;  // 2
    virtual bool IsReadOnly() const = 0;   // 3
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void Reserved8() {}
    virtual void AttachToToken(IToken* token) = 0;  // 9
    virtual void SetState(CK_STATE state) = 0;      // 10
    virtual void Reserved11() {}
    virtual void Reserved12() {}
    virtual void SetSessionInfo(const CK_SESSION_INFO* info) = 0;  // 13

    // The IPKCSObjects made in this session. A logout deletes the private ones; the rest are the host's to
    // delete with the session.
    CObjectCollection<CHandleObject> objects;
};

// One attribute of an object, and the place of its record in the object's card file.
class PKCSAttributeEntry {
public:
    virtual ~PKCSAttributeEntry() = default;

    // 1. Copies the value in memory only. A longer value raises `reservedSize`.
    virtual void SetValue(const void* value, u32 length) = 0;
    // 2. True when a value of this length would outgrow the record.
    virtual bool DoesNotFit(u32 length) const = 0;

    CK_ATTRIBUTE attribute{};
    u32 flags = 0;         // The host's own; the low byte is stored with the value.
    u32 reservedSize = 0;  // The room that the record keeps for the value.
    u32 recordOffset = 0;  // Set by the token; 0 while the attribute has no record.
};

class IPKCSObject : public CHandleObject {
public:
    using AttributeList = std::list<PKCSAttributeEntry*>;
    using AttributePosition = AttributeList::const_iterator;

    // 1. Null when the object has no such attribute.
    virtual PKCSAttributeEntry* FindAttribute(CK_ATTRIBUTE_TYPE type) = 0;
    // 2. Sets the value. When `token` is given, `write` is set and IsTokenObject is true, the host then calls
    // IFileSystem::WriteObjectAttributes(this, entry, entry->reservedSize, single, journaled), whatever
    // `onToken` says: key-pair generation stores the card's modulus so, before the host has added the keys to
    // the token. A host that skips it leaves the placeholder, zeros, on the card, and no error tells of it.
    // A session object has no file: WriteObjectAttributes refuses it with ckeArgumentsBad.
    virtual void SetAttribute(PKCSAttributeEntry* entry, IToken* token, const void* value, u32 length,
                              bool write, bool single, bool journaled) = 0;
    // 3, 4. The order is that of the records in the card file, and must never vary for one type of object.
    virtual AttributePosition AttributesBegin() = 0;
    virtual AttributePosition AttributesEnd() = 0;
    // 5. The size of all attribute records, each laid out as docs/object-store.md tells.
    virtual u32 GetStoredSize() = 0;
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    // 8. Whether the value goes into the object's file. False keeps the record's length and room, but not the
    // value. A ckExcept marks a value that the object keeps back, such as a sensitive key's primes: such a
    // private component gets an empty record, and any other attribute is written as for false.
    virtual bool IsValueAvailable(const PKCSAttributeEntry* entry) = 0;
    virtual void Reserved9() {}
    virtual bool IsTokenObject() = 0;             // 10. CKA_TOKEN.
    virtual void SetLoaded(bool loaded) = 0;      // 11. Told true after a load from the card.
    virtual void SetPublicId(bool isPublic) = 0;  // 12. Told after a load whether the id is a public one.
    virtual void Reserved13() {}
    virtual bool IsPublic() = 0;        // 14
    virtual bool IsSorvekObject() = 0;  // 15. Of the maker's zone, which goes before public and private.
    virtual bool IsPrivate() = 0;       // 16. CKA_PRIVATE.
    virtual void Reserved17() {}
    virtual ObjectKind GetKind() = 0;           // 18
    virtual void SetKind(ObjectKind kind) = 0;  // 19
    // 20-23. Null until the object is on the card. The setters take ownership and delete what they replace.
    virtual IObjectId* GetObjectId() = 0;
    virtual void SetObjectId(IObjectId* id) = 0;
    virtual IObjectVersionData* GetVersionData() = 0;
    virtual void SetVersionData(IObjectVersionData* version) = 0;
    // 24-26. The length in bytes of an AES key: whether the object has one, and its value.
    virtual bool AcceptsValueLength() = 0;
    virtual void SetValueLength(u32 length) = 0;
    virtual u32 GetValueLength() = 0;

    u64 hostData[4] = {};     // Never touched by the token.
    bool onToken = false;     // Set by the host for a stored object; cleared by the token when that has gone.
    bool ownKeyFile = false;  // Set by the token: the private key is guarded by a key file of its own.
};

// Lets the token size a changed object without touching the host's.
class IObjectFactory {
public:
    // 0. An object with an empty entry for every attribute of the kind. The caller deletes it.
    virtual IPKCSObject* Create(ObjectKind kind, IToken* token, u32 reserved) = 0;

protected:
    ~IObjectFactory() = default;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ISession, objects) == 16);
static_assert(offsetof(PKCSAttributeEntry, attribute) == 8 && offsetof(PKCSAttributeEntry, flags) == 24);
static_assert(offsetof(PKCSAttributeEntry, reservedSize) == 28);
static_assert(offsetof(PKCSAttributeEntry, recordOffset) == 32 && sizeof(PKCSAttributeEntry) == 40);
static_assert(offsetof(IPKCSObject, onToken) == 48 && offsetof(IPKCSObject, ownKeyFile) == 49);
#pragma GCC diagnostic pop

}  // namespace valcora
