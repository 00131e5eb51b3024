// What a login keeps in memory, so that each later transaction can verify the user again without asking.
#pragma once

#include "core/bytes.h"

namespace valcora {

class CredentialSlot {
public:
    static constexpr u32 kCapacity = 24;

    [[nodiscard]] bool IsEmpty() const { return m_length == 0; }
    [[nodiscard]] ByteView View() const { return ByteView{m_value}.first(m_length); }

    // A value above kCapacity is ckePinLenRange, and leaves the slot as it was.
    void Set(ByteView value);
    void Clear() noexcept;

private:
    SecureArray<kCapacity> m_value;
    u32 m_length = 0;
};

// The PIN and its ticket exclude each other: after a change, the one left over would be presented in vain.
class CachedCredentials {
public:
    [[nodiscard]] const CredentialSlot& Pin() const { return m_pin; }
    [[nodiscard]] const CredentialSlot& BioTicket() const { return m_bioTicket; }
    [[nodiscard]] const CredentialSlot& PinTicket() const { return m_pinTicket; }
    // The ticket key's own ticket, which a card wants before the others once it has been reset.
    [[nodiscard]] const CredentialSlot& CardTicket() const { return m_cardTicket; }

    void KeepPin(ByteView pin);
    void KeepPinTicket(ByteView ticket);
    void KeepBioTicket(ByteView ticket) { m_bioTicket.Set(ticket); }
    void KeepCardTicket(ByteView ticket) { m_cardTicket.Set(ticket); }

    void ClearTickets() noexcept;
    void Clear() noexcept;

private:
    CredentialSlot m_pin;
    CredentialSlot m_bioTicket;
    CredentialSlot m_pinTicket;
    CredentialSlot m_cardTicket;
};

}  // namespace valcora
