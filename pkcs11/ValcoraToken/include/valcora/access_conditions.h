// The builders that say who may do what with a new file, folder or key. The caller fills one in and hands it
// to ICardAPI. "The user" is what the PIN mode says: 1 the PIN, 3 a finger, 4 either, 5 both.
#pragma once

#include <memory>

#include "valcora/interface_bases.h"
#include "valcora/types.h"

namespace valcora {

class ConditionSet;
struct TirelObject;

// Where only the writers are named, anybody may read.
enum class EFAccess : u32 {
    Free = 1,
    User = 2,
    UserWrites = 3,
    Officer = 4,
    OfficerOrUserWrites = 5,
    TransportOfficerOrUserWrites = 6,
    OfficerOrUser = 7,
    OfficerWrites = 8,
};

// Anybody may activate a folder. The officer deletes it, unless said otherwise.
enum class DFAccess : u32 {
    PublicZone = 0,   // Anybody creates and deletes in it.
    PrivateZone = 1,  // The user creates and deletes in it.
    Application = 2,  // The officer does; where wiping is allowed the transport key may delete it too.
    CardModule = 3,   // The officer or the user does everything.
    SorvekZone = 4,   // As PrivateZone, but the officer may create files too.
};

// Anybody may read data objects.
enum class DOFAccess : u32 {
    Free = 0,
    OfficerWrites = 1,
    OfficerOrPinWrites = 2,  // Never a finger.
    OfficerOrUserWrites = 3,
};

enum class KeyAccess : u32 {
    FreeUse = 0,     // A stored key that anybody may use.
    UserUse = 1,     // A stored key that the user may use.
    OfficerKey = 2,  // Changed by the officer, never unblocked.
    UserPin = 3,     // Changed by the officer or the PIN, unblocked by the officer.
    FingerKey = 4,   // Changed and unblocked by the officer.
    ImportRsaKey = 5,
    ImportDesKey = 6,
    TicketKey = 7,
    FirstPinObject = 8,  // Changed by the officer or itself, unblocked by the officer.
    SecondPinObject = 9,
};

// What the four builders share. Build is the library's business, so a host needs only this header: it makes
// the card library's condition set, which lasts until the next Build or the builder's end. An unknown access
// mode, or an unknown PIN mode where the rules need one, is ckeFunctionFailed.
template <class Interface, class Access>
class BasicAccessCondition : public Interface {
public:
    BasicAccessCondition(Access accessMode, u8 pinMode) : m_accessMode(accessMode), m_pinMode(pinMode) {}

protected:
    Access m_accessMode;
    u8 m_pinMode;
    mutable std::shared_ptr<ConditionSet> m_set;  // Carries the library's code for releasing it.
};

class ValcoraEFAccessCondition : public BasicAccessCondition<IEFAccessCondition, EFAccess> {
public:
    using BasicAccessCondition::BasicAccessCondition;

    TirelObject* Build() const;
};

class ValcoraDFAccessCondition : public BasicAccessCondition<IDFAccessCondition, DFAccess> {
public:
    ValcoraDFAccessCondition(DFAccess accessMode, u8 pinMode, bool wipeAllowed = false)
        : BasicAccessCondition(accessMode, pinMode), m_wipeAllowed(wipeAllowed) {}

    TirelObject* Build() const;

private:
    bool m_wipeAllowed;
};

class ValcoraDOFAccessCondition : public BasicAccessCondition<IDOFAccessCondition, DOFAccess> {
public:
    using BasicAccessCondition::BasicAccessCondition;

    TirelObject* Build() const;
};

class ValcoraIEFAccessCondition : public BasicAccessCondition<IIEFAccessCondition, KeyAccess> {
public:
    // In `options` of a key of the master file: the transport key may delete it too, as it may delete the
    // token's folder where the policy allows the card to be wiped. Otherwise only the officer or the key's
    // own holder may.
    static constexpr u32 kWipeAllowed = 1U << 31;

    // 255 in bits 16-23 of `options` forbids unblocking a UserPin, in bits 0-7 unblocking a FingerKey.
    ValcoraIEFAccessCondition(KeyAccess accessMode, u8 pinMode, u32 options = 0)
        : BasicAccessCondition(accessMode, pinMode), m_options(options) {}

    TirelObject* Build() const;

private:
    u32 m_options;
};

}  // namespace valcora
