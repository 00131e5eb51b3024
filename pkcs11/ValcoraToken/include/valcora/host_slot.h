// The host's view of one reader and of the card in it. The host implements both classes and keeps them alive
// for as long as the token. The reserved operations hold the places of those that only the host uses.
#pragma once

#include "valcora/lockable.h"
#include "valcora/types.h"

namespace valcora {

// The token takes this object's lock through LockCard and through the CLockable's mutex: they must be one
// recursive lock, as when LockCard and UnlockCard call MutexGuardAcquire and MutexGuardRelease. It holds the
// lock around every other operation but GetCardId. Call Init before GetLibToken: without a mutex, taking the
// lock is ckeMutexBad.
class IHostCardCache : public CLockable {
public:
    static constexpr u32 kCardIdMask = 0xFFFFFF;

    virtual void LockCard() = 0;    // 1
    virtual void UnlockCard() = 0;  // 2

    // 3-8. Tickets kept for the next login on the same card. The length is put first; 0 empties the place.
    virtual void PutBioTicketLength(u8 length) = 0;
    virtual void PutBioTicket(const u8* ticket) = 0;
    virtual u8 GetBioTicketLength() = 0;
    virtual const u8* GetBioTicket() = 0;
    virtual void PutPinTicketLength(u8 length) = 0;
    virtual void PutPinTicket(const u8* ticket) = 0;

    virtual void Reserved9() {}
    virtual void Reserved10() {}

    // 11. Differs after every change of card, also one between two looks, and is never 0, the version of a
    // slot that no card was given for yet. Only the bits of kCardIdMask count. At a PC/SC reader, take it
    // from the count of insertions and removals that SCardGetStatusChange gives in the high 16 bits of the
    // reader's dwEventState, plus 1, and read it when IsCardPresent asks.
    virtual u32 GetCardId() = 0;

    // 12, 13. Raised by every token initialisation.
    virtual u32 GetChangeNumber() = 0;
    virtual void SetChangeNumber(u32 number) = 0;
};

class IHostSlot {
public:
    virtual ~IHostSlot() = default;

    virtual u32 GetSlotValue() = 0;  // 1. The PKCS#11 slot id.
    virtual void Reserved2() {}
    virtual bool IsCardPresent() = 0;  // 3. Asked from any thread, with no lock held.

    char readerText[64] = {};             // The reader's name, padded with blanks or ended by a zero byte.
    IHostCardCache* cardCache = nullptr;  // Set before GetLibToken.
    u32 version = 0;                      // The card id last given to IFileSystem::Invalidate.
    u8 changeByte = 0;                    // The low byte of the change number after this token initialised.
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(IHostSlot, readerText) == 8 && offsetof(IHostSlot, cardCache) == 72);
static_assert(offsetof(IHostSlot, version) == 80 && offsetof(IHostSlot, changeByte) == 84);
#pragma GCC diagnostic pop

}  // namespace valcora
