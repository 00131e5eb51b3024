#include "token/auth/card_transaction.h"

namespace valcora {

bool CardTransaction::Ended() noexcept {
    if (m_depth > 1) {
        --m_depth;
        return false;
    }
    m_depth = 0;
    m_retakes = 0;
    m_reading.reset();
    return true;
}

void CardTransaction::Retaken() noexcept {
    ++m_retakes;
    m_reading.reset();
}

void CardTransaction::CountersRead(const CardCounters& read) {
    if (m_depth != 0) {
        m_reading = read;
    }
}

void CardTransaction::Reconnected() noexcept {
    m_reading.reset();
    m_ticketKeyWanted = true;
    m_cardToConfirm = true;
}

}  // namespace valcora
