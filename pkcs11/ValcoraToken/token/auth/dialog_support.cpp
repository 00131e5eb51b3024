// What the token gives to every dialog, and the tickets that it takes back.
#include <algorithm>

#include "token/valcora_token.h"

namespace valcora {
namespace {

// Fills the fields that both record types name alike; the card handle differs in name, so each
// DescribeToken sets it itself.
template <class Record>
void Describe(ValcoraToken& token, Record& record) {
    record.cardContext = token.GetCardContext();
    const TokenInfoRecord info = token.TokenInfo();
    std::ranges::copy(info.label, record.label);
    record.labelLength = kLabelSize;
    std::ranges::copy(token.HostSlot().readerText, record.reader);
}

template <class Record>
void ExportKey(CryptoServices::CCryptoRSA& key, Record& record) {
    // The size goes in as the room in the field, and GetModulus can write the key's own length
    // over it.
    record.modulusLength = sizeof record.modulus;
    key.GetModulus(record.modulus, &record.modulusLength);
    record.exponentLength = sizeof record.exponent;
    key.GetPublicExponent(record.exponent, &record.exponentLength);
}

}  // namespace

void ValcoraToken::DescribeToken(ExchangeRecord& record) {
    record.cardHandle = GetCardHandle();
    Describe(*this, record);
}

void ValcoraToken::DescribeToken(qenData& record) {
    record.hCard = GetCardHandle();
    Describe(*this, record);
}

void ValcoraToken::ExportTicketKey(ExchangeRecord& record) {
    ExportKey(TicketKey(), record);
}

void ValcoraToken::ExportTicketKey(qenData& record) {
    ExportKey(TicketKey(), record);
}

SecureBytes ValcoraToken::DecryptTicket(ByteView field, u32 length) {
    if (length > field.size()) {
        throw ckeGeneralError{};
    }
    // The decryption works in a copy, so the record's field keeps the encrypted ticket.
    SecureBytes ticket = SecureCopy(field.first(length));
    TicketKey().Decrypt(ticket.data(), &length);
    if (length != ICardAPI::kTicketSize) {
        // A decrypted length other than a ticket's also drops the tickets that were cached before.
        m_cachedCredentials.ClearTickets();
        throw ckeGeneralError{};
    }
    ticket.resize(length);
    return ticket;
}

CryptoServices::CCryptoRSA& ValcoraToken::TicketKey() const {
    // Export and decryption both come through here, so a token without a ticket key throws instead
    // of following a null pointer.
    if (m_ticketRsaKey == nullptr) {
        throw ckeGeneralError{};
    }
    return *m_ticketRsaKey;
}

}  // namespace valcora
