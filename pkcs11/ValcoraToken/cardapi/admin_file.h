// The allocation files, which say what object ids are taken. docs/object-store.md has the protocol.
#pragma once

#include <functional>
#include <vector>

#include "cardapi/admin_file_state.h"
#include "cardapi/object_location.h"
#include "valcora/file_system.h"

namespace valcora {

// What an allocation file needs of its token.
class IAdminFileOwner {
public:
    virtual ValcoraCardAPI& Card() = 0;
    // ckeDeviceRemoved when the reader holds another card than the token knows.
    virtual void RequireSameCard() = 0;
    virtual u32 ReadObjectChangeCounter(bool fromCard) = 0;
    virtual void WriteObjectChangeCounter(u32 value) = 0;
    // ckeFunctionFailed for a kind that is not in kAllocatedKinds.
    virtual AdminFileSharedState& SharedSlot(ObjectKind kind, ObjectClass zone) = 0;
    virtual void EraseCertificateHash(const ValcoraObjectId& id) = 0;
    virtual void DeleteCachedCertificate(const ValcoraObjectId& id) = 0;
    virtual bool IsUserLoggedIn() = 0;
    // What the files at a pending id show of the object. Whatever they show, it puts under their rules what
    // the card still holds as it was created, before anything else in that zone.
    virtual ObjectRemains InspectPendingObject(const ObjectLocation& object) = 0;
    // Runs `work` with the user, if logged in, verified on the card.
    virtual void WithUserVerified(const std::function<void()>& work) = 0;

protected:
    ~IAdminFileOwner() = default;
};

// The files of one kind of object in the three zones. The caller holds the token lock and a card transaction.
//
// Between a begin and its end the object's id is pending on the card, and no copy of the file is valid. So
// whoever reads the zone after a failure, in whichever process, finds the mark and ends the operation: it
// removes the object when what is left of it on the card shows it unfinished, and keeps it when it is whole.
class AdminFile {
public:
    AdminFile(IAdminFileOwner& token, ObjectKind kind) : m_token(token), m_kind(kind) {}
    AdminFile(const AdminFile&) = delete;
    AdminFile& operator=(const AdminFile&) = delete;
    virtual ~AdminFile() = default;

    virtual void InvalidateCache() noexcept;

    // Brings the zone's image and shared slot up to date, from the card only when the slot is not. The slot
    // serves listings and loads; a begin reads the file from the card.
    virtual void ReadFileContentsNoLocks(ObjectClass zone);

    // Takes the lowest free id, or returns id 0. `counter` receives the object-change counter.
    virtual ValcoraObjectId BeginCreateNoLocks(ObjectClass zone, u32& counter, bool advanceCounter);
    virtual void BeginDestroyNoLocks(ObjectClass zone, const ValcoraObjectId& object);
    virtual void EndUpdateNoLocks(ObjectClass zone);

    // Changes the file and the image, but neither the shared slot nor the stamps.
    virtual void WriteByteNoLocks(ObjectClass zone, u16 offset, u8 value);

    // Ends what a creation or destruction that was cut off left pending. Whoever may write this file, the
    // object's own files decide: an object that is whole keeps its id, and only one that they show
    // unfinished is removed. When its files cannot be deleted now, the mark stays for a later reader.
    virtual void RecoverPendingNoLocks(ObjectClass zone);

    // Gives back the pending id of a creation that has made no file yet: frees it and clears the mark.
    void WithdrawNoLocks(ObjectClass zone);

    // Valid until the next call.
    const std::vector<ValcoraObjectId>& GetUsedObjectIds(ObjectScope scope);

    // Whether the zone's image was made for this value of the counter.
    [[nodiscard]] bool IsCurrent(ObjectClass zone, u32 counter);

private:
    static constexpr u16 kMaxFileSize = 257;

    struct ZoneImage {
        std::array<u8, kMaxFileSize> bytes{};
        u16 length = 0;
        u32 stamp = 0;  // The object-change counter for which the bytes hold.
        bool valid = false;

        [[nodiscard]] u8 PendingId() const { return bytes.front(); }
        [[nodiscard]] unsigned LastId() const;
        [[nodiscard]] bool IsTaken(unsigned id) const;
    };

    ZoneImage& GetZoneImage(ObjectClass zone);
    AdminFileSharedState& GetSharedState(ObjectClass zone) { return m_token.SharedSlot(m_kind, zone); }
    [[nodiscard]] FIDInDFPathFID PathIn(ObjectClass zone) const;

    // For a change, the counter and the file come from the card, never from the shared slot.
    void ReadZone(ObjectClass zone, bool forChange);
    bool TakeFromSharedSlot(ObjectClass zone, u32 counter);
    void ReadFromCard(ObjectClass zone, u32 counter);
    void Publish(ObjectClass zone);
    void Distrust(ObjectClass zone);

    void PrepareChange(ObjectClass zone, bool advanceCounter);
    void MarkPending(ObjectClass zone, u8 id, u8 state);

    void SettlePendingId(ObjectClass zone, u8 state);
    void RemovePendingObject(ObjectClass zone);

    IAdminFileOwner& m_token;
    ObjectKind m_kind;
    std::array<ZoneImage, 3> m_zones;
    std::vector<ValcoraObjectId> m_usedIds;
};

// Takes the two ids of a key pair, which need not be equal.
class KeyPairAdminFile {
public:
    KeyPairAdminFile(AdminFile& privateKeys, AdminFile& publicKeys)
        : m_privateKeys(privateKeys), m_publicKeys(publicKeys) {}
    virtual ~KeyPairAdminFile() = default;

    virtual void BeginCreateNoLocks(ObjectClass publicZone, ValcoraObjectId& publicId,
                                    ObjectClass privateZone, ValcoraObjectId& privateId, u32& counter);
    virtual void EndUpdateNoLocks(ObjectClass publicZone, ObjectClass privateZone);

private:
    AdminFile& m_privateKeys;
    AdminFile& m_publicKeys;
};

}  // namespace valcora
