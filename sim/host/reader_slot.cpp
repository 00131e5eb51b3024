#include "sim/host/reader_slot.h"

#include <algorithm>

namespace valcora::sim {

namespace pcsc = platform::pcsc;

void CardCache::PutBioTicket(const u8* ticket) {
    std::copy_n(ticket, bioTicket.length, bioTicket.bytes.begin());
}

void CardCache::PutPinTicket(const u8* ticket) {
    std::copy_n(ticket, pinTicket.length, pinTicket.bytes.begin());
}

ReaderSlot::ReaderSlot(std::string readerName, u32 slotId)
    : m_readerName(std::move(readerName)), m_slotId(slotId) {
    std::ranges::fill(readerText, ' ');
    m_readerName.copy(readerText, sizeof readerText);
    cardCache = &m_cache;
}

ReaderSlot::~ReaderSlot() {
    if (m_context != 0) {
        pcsc::ReleaseContext(m_context);
    }
}

bool ReaderSlot::IsCardPresent() {
    const std::lock_guard lock{m_contextMutex};
    std::optional<u32> state = AskReaderState();
    if (!state) {
        // The service may have been restarted, which voids every context.
        state = AskReaderState();
    }
    if (!state || (*state & pcsc::kStatePresent) == 0) {
        return false;
    }
    // The count of insertions and removals also tells when a card was away between two looks.
    m_cache.cardId = (*state >> 16) + 1;
    return true;
}

std::optional<u32> ReaderSlot::AskReaderState() {
    if (m_context == 0 &&
        pcsc::EstablishContext(pcsc::kScopeUser, nullptr, nullptr, &m_context) != pcsc::kSuccess) {
        m_context = 0;
        return std::nullopt;
    }
    pcsc::ReaderState state{.reader = m_readerName.c_str(), .currentState = pcsc::kStateUnaware};
    if (pcsc::GetStatusChange(m_context, 0, &state, 1) != pcsc::kSuccess) {
        pcsc::ReleaseContext(std::exchange(m_context, 0));
        return std::nullopt;
    }
    return state.eventState;
}

}  // namespace valcora::sim
