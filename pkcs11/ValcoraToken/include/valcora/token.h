// The token as GetLibToken hands it out: sessions, the login state and the operation bracket.
// docs/host-contract.md tells the order of calls and of locks.
#pragma once

#include "valcora/file_system.h"
#include "valcora/handle_collection.h"
#include "valcora/host_objects.h"
#include "valcora/host_slot.h"
#include "valcora/lockable.h"

namespace valcora {

enum class CardFamily : u8 {
    Valcora = 1,
    FixedAtr = 4,  // Known by its one ATR, and never connected to.
    Unknown = 255,
};

// The CLockable base is the token lock. Operations are called by position: add, remove and move none, and
// override no operation of IFileSystem here, which GCC would give a place in this table too.
class IToken : public CLockable, public IFileSystem {
public:
    // 0. Deletes every object and session that the token still holds. No other call may be under way.
    ~IToken() override;

    // 1. Deletes the objects whose `onToken` is clear.
    virtual void DestroySessionObjects() = 0;
    // 2. Forgets the login and deletes all sessions and objects. The caller holds both collections
    // exclusively and the token lock, and passes the result to CardLogout before it releases the token lock.
    virtual LoginState CloseAllSessions() = 0;
    // 3, 4. Take no lock. A token is ready once Connect or InitToken has left it with an initialised card.
    virtual LoginState GetLoginState() const = 0;
    virtual bool IsTokenReady() const = 0;

    // 5. Opens the bracket: takes the token lock and a card transaction. With `verify` the logged-in user's
    // credentials are presented again, or ckeQenPinHasChanged asks for a new login when the card's PIN-change
    // counter, which this reads, has moved since the login; `checkExpiry` adds ckePinExpired. A stored
    // object, when given, is marked busy on the card before anything has checked that its id still names it,
    // so refresh it in a bracket of its own first. Brackets nest on one thread. After a failure nothing is
    // held and EndOperation must not be called. Before Connect it is ckeDeviceError. A card that goes, or
    // does not answer, as the credentials are presented is ckeFunctionFailed; at any other command
    // ckeDeviceError.
    virtual void BeginOperation(IPKCSObject* object, bool verify, bool checkExpiry) = 0;
    // 6. Closes the bracket, also when it fails. Same thread, same object. `clearSecurity` takes the user's
    // verified state off the card, and belongs to every bracket that was opened with `verify`.
    virtual void EndOperation(IPKCSObject* object, bool clearSecurity) = 0;
    // 7. Ends one card transaction and leaves the token lock as it is. Nothing is cleared, unless it is the
    // transaction of an unanswered GetAdminChallenge.
    virtual void EndCardTransaction() = 0;
    // 8. The smart-card service has gone: answer as a disconnected reader from now on.
    virtual void MarkServiceDown() = 0;

    // 9. Gives the session its state and handle. The token owns it unless the call fails. `flags` must have
    // CKF_SERIAL_SESSION (else ckeSessionParallelNotSupported), and CKF_RW_SESSION while the officer is
    // logged in (else ckeSessionReadWriteSOExists); the session's info keeps them as they are.
    virtual void OpenSession(ISession* session, CK_FLAGS flags) = 0;
    // 10. Deletes the session; closing the last one logs out. `heldObject` is an object in a collection of
    // the host's own, entered with CHandleCollection::RegisterWith in the registry given to SetGlobals, on
    // which the calling thread has just taken a hold (BeginShared). The token ends that hold before anything
    // else, and the caller must not end it again, also when the call fails later on. Three failures come
    // before that and change nothing: ckeArgumentsBad for a null object and ckeObjectHandleInvalid for one
    // whose collection is not in that registry, after which the caller ends its hold itself, and
    // ckeGeneralError when the collection is not held. An unknown session is ckeSessionClosed.
    // docs/host-contract.md shows the calls.
    virtual void CloseSession(CHandleObject* heldObject, u32 sessionHandle) = 0;

    virtual bool IsPrivateObjectId(const IObjectId* id) const { return id->IsPrivate(); }      // 11
    virtual bool IsPublicObjectId(const IObjectId* id) const { return id->IsPublic(); }        // 12
    virtual bool IsSorvekObjectId(const IObjectId* id) const { return id->IsVendorObject(); }  // 13
    virtual bool QueryObjectIdFlag(const IObjectId* id) const { return id->IsOtherClass(); }   // 14

    // NOLINTBEGIN(bugprone-virtual-near-miss): IFileSystem has reserved slots of its own.
    virtual void Reserved15() {}
    virtual void Reserved16() {}
    virtual void Reserved17() = 0;
    virtual void Reserved18() = 0;
    virtual void Reserved19() {}
    virtual void Reserved20() {}
    // NOLINTEND(bugprone-virtual-near-miss)

    // The ISessions. Not in the host's registry.
    CHandleCollection& Sessions() { return m_sessions; }
    // The IPKCSObjects. The host adds them, and the token owns them from then on.
    CHandleCollection& Objects() { return m_objects; }
    [[nodiscard]] IHostSlot& HostSlot() const { return *m_hostSlot; }
    [[nodiscard]] CardFamily GetCardFamily() const { return m_cardFamily; }

protected:
    // Enters the object collection in the host's registry.
    explicit IToken(IHostSlot* hostSlot);

    CHandleCollection m_sessions;
    CHandleCollection m_objects;
    IHostSlot* m_hostSlot;
    CardFamily m_cardFamily = CardFamily::Unknown;
};

}  // namespace valcora
