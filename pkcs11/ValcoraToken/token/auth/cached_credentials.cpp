#include "token/auth/cached_credentials.h"

#include <algorithm>

namespace valcora {

void CredentialSlot::Set(ByteView value) {
    if (value.size() > kCapacity) {
        throw ckePinLenRange{};
    }
    // Through a copy, since the value may be this slot's own.
    SecureArray<kCapacity> padded;
    std::ranges::copy(value, padded.begin());
    m_value = padded;
    m_length = LengthOf(value);
}

void CredentialSlot::Clear() noexcept {
    SecureWipe(m_value.data(), m_value.size());
    m_length = 0;
}

void CachedCredentials::KeepPin(ByteView pin) {
    m_pin.Set(pin);
    m_pinTicket.Clear();
}

void CachedCredentials::KeepPinTicket(ByteView ticket) {
    m_pinTicket.Set(ticket);
    m_pin.Clear();
}

void CachedCredentials::ClearTickets() noexcept {
    m_bioTicket.Clear();
    m_pinTicket.Clear();
    m_cardTicket.Clear();
}

void CachedCredentials::Clear() noexcept {
    m_pin.Clear();
    ClearTickets();
}

}  // namespace valcora
