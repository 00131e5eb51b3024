// What the token knows of its card transaction: how deep it is nested, what it has read of the counter file,
// and what the service has said of the card since the connection was made. Only the events below change it.
#pragma once

#include <optional>
#include <utility>

#include "token/cache/card_mod_folder.h"

namespace valcora {

class CardTransaction {
public:
    // ---- Nesting. The platform's transaction is begun by the outermost begin and ended by the outermost end
    // alone: services differ in whether an inner end ends them all, and none may leave the card to others
    // while an outer bracket goes on with a verified user.

    // Whether the platform's transaction is to be begun for this one.
    [[nodiscard]] bool NeedsPlatformBegin() const { return m_depth == 0; }
    // After the platform's begin, or in place of it when one is open.
    void Begun() { ++m_depth; }
    // Whether the platform's transaction is to be ended now: the outermost end, or an end without a begin,
    // which the platform is left to refuse. What was read of the card goes with the platform's transaction.
    [[nodiscard]] bool Ended() noexcept;
    [[nodiscard]] bool IsOpen() const { return m_depth != 0; }
    // The platform's transaction was begun once more within this one, after a plug-in ended a transaction of
    // its own on the same connection. A service that does not count nested transactions ended this one with
    // it, and others may have had the card meanwhile, so nothing read before still holds.
    void Retaken() noexcept;
    // How many such begins the outermost end has to end besides its own. Read before Ended.
    [[nodiscard]] unsigned Retakes() const { return m_retakes; }
    // Whether the next end is the outermost one.
    [[nodiscard]] bool IsOutermost() const { return m_depth == 1; }

    // ---- The counter file. A reading serves until the platform's transaction ends, since no other process
    // reaches the card meanwhile and the token's own writes keep it true.

    [[nodiscard]] const std::optional<CardCounters>& Reading() const { return m_reading; }
    // Kept only inside a transaction.
    void CountersRead(const CardCounters& read);
    // Before a write, which may reach the card although it reports a failure: nothing read is trusted until
    // CountersRead gives what the write left.
    std::optional<CardCounters> CountersToBeWritten() noexcept {
        return std::exchange(m_reading, std::nullopt);
    }
    // The file was made again, or every copy of the counters was dropped.
    void CounterFileReplaced() noexcept { m_reading.reset(); }

    // ---- The card

    // The connection had to be made again: others may have had the card, which may be another one.
    void Reconnected() noexcept;
    // The service counted an insertion or removal since the connection was made. It holds until Forget.
    void CardRemoved() noexcept { m_cardRemoved = true; }
    // The card proved to be the one that the login was given for.
    void CardConfirmed() noexcept { m_cardToConfirm = false; }
    // The card ticket has gone to the card since the reconnection.
    void TicketKeyRenewed() noexcept { m_ticketKeyWanted = false; }

    [[nodiscard]] bool WasCardRemoved() const { return m_cardRemoved; }
    [[nodiscard]] bool IsCardToConfirm() const { return m_cardToConfirm; }
    // A card that was reset wants the card ticket before any other.
    [[nodiscard]] bool WantsTicketKey() const { return m_ticketKeyWanted; }

    // The connection is given up, and with it any transaction.
    void Forget() noexcept { *this = {}; }

private:
    unsigned m_depth = 0;
    unsigned m_retakes = 0;
    std::optional<CardCounters> m_reading;
    bool m_ticketKeyWanted = false;
    bool m_cardToConfirm = false;
    bool m_cardRemoved = false;
};

}  // namespace valcora
