// What the host knows of one reader and of the card in it.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/pcsc.h"
#include "valcora/host_slot.h"

namespace valcora::sim {

class CardCache final : public IHostCardCache {
public:
    struct Ticket {
        u8 length = 0;
        std::array<u8, 255> bytes{};
    };

    CardCache() { Init(); }

    void LockCard() override { MutexGuardAcquire(); }
    void UnlockCard() override { MutexGuardRelease(); }
    void PutBioTicketLength(u8 length) override { bioTicket = {length}; }
    void PutBioTicket(const u8* ticket) override;
    u8 GetBioTicketLength() override { return bioTicket.length; }
    const u8* GetBioTicket() override { return bioTicket.bytes.data(); }
    void PutPinTicketLength(u8 length) override { pinTicket = {length}; }
    void PutPinTicket(const u8* ticket) override;
    u32 GetCardId() override { return cardId; }
    u32 GetChangeNumber() override { return changeNumber; }
    void SetChangeNumber(u32 number) override { changeNumber = number; }

    Ticket bioTicket;
    Ticket pinTicket;
    u32 changeNumber = 0;
    std::atomic<u32> cardId = 0;  // Of the card last seen. No card has the id 0.
};

class ReaderSlot final : public IHostSlot {
public:
    ReaderSlot(std::string readerName, u32 slotId);
    ~ReaderSlot() override;
    ReaderSlot(const ReaderSlot&) = delete;
    ReaderSlot& operator=(const ReaderSlot&) = delete;

    u32 GetSlotValue() override { return m_slotId; }
    // Asks the PC/SC service, and brings the cache's card id up to date.
    bool IsCardPresent() override;

    CardCache& Cache() { return m_cache; }

private:
    std::optional<u32> AskReaderState();

    std::string m_readerName;
    u32 m_slotId;
    CardCache m_cache;
    std::mutex m_contextMutex;
    platform::pcsc::Context m_context = 0;
};

}  // namespace valcora::sim
