/*
 * Carries out a TestReader's orders on one simulated card and one slot, both held in this process.
 * Orders that move the card answer 0; the others read a number from it under the slot's lock. The
 * argument is a profile for a new card and selects what TriesLeft counts.
 */
#include <array>
#include <bit>
#include <stdexcept>

#include "sim/card/card.h"
#include "sim/reader/slot.h"
#include "sim/reader/test_reader.h"

namespace valcora::sim {
namespace {

using Order = TestReader::Order;

class LocalKeeper final : public TestReader::Keeper {
public:
    std::string ReaderName() override { return m_slot->Name(); }

    u32 Obey(Order order, u16 argument) override {
        switch (order) {
            case Order::InsertNew:
                // The new card is assigned over the old one in the same object, so the old one
                // leaves the slot first.
                m_slot->Remove();
                m_card = Card{CardSettings{.profile = static_cast<Profile>(argument),
                                           .serial = NextSerial(),
                                           .readyMadeRsaKeys = true}};
                [[fallthrough]];
            case Order::Reinsert:
                m_slot->Insert(m_card);
                return 0;
            case Order::Remove:
                m_slot->Remove();
                return 0;
            case Order::TriesLeft: {
                const CardLock lock = m_slot->Lock();
                return m_card.TriesLeft(argument);
            }
            case Order::CommandCount: {
                const CardLock lock = m_slot->Lock();
                return static_cast<u32>(m_card.Log().size());
            }
        }
        // Every case above returns, so only an order without a case gets here.
        throw std::invalid_argument("unknown order");
    }

private:
    // Made from the reader's unique name, so that no two tests meet in a cache.
    Bytes NextSerial() {
        // The first card gets the hash itself, the next one the hash plus 1. The bit_cast compiles
        // only where std::size_t has 8 bytes.
        const auto serial =
            std::bit_cast<std::array<u8, 8>>(std::hash<std::string>{}(m_slot->Name()) + m_cardsMade++);
        return {serial.begin(), serial.end()};
    }

    // Declared before the slot, so that it is destroyed after it: the slot never outlives the card
    // inserted in it.
    Card m_card;
    std::unique_ptr<Slot> m_slot = OpenSlot();
    std::size_t m_cardsMade = 0;
};

}  // namespace

std::unique_ptr<TestReader::Keeper> TestReader::NewKeeper() {
    return std::make_unique<LocalKeeper>();
}

}  // namespace valcora::sim
