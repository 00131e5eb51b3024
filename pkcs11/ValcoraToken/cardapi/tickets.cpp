// ValcoraCardAPI: having the card issue verification tickets, which it encrypts under the host's RSA key.
#include <algorithm>
#include <array>

#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/key_wrapping.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/crypto/crypto_rsa.h"
#include "core/error_handling.h"
#include "core/settings.h"

namespace valcora {
namespace {

// What VERIFY WITH TICKET is given. The command pads a PIN to 16 bytes with FF.
constexpr u8 kPinCredential = 0;
constexpr u8 kFingerCredential = 1;

constexpr u32 kMaxHostModulusSize = 1024;
constexpr u32 kMaxHostExponentSize = 8;

}  // namespace

void ValcoraCardAPI::VerifyFingerWithTicket(u8 finger, const u8* data, u32 length) {
    const ByteView sample = ViewOf(data, length);
    VerifyForTicket(card_key::kFingers, finger, sample).RequireAccepted();
    // As with an empty PIN, a card that accepts no sample at all has checked nothing.
    if (sample.empty()) {
        throw ckePinIncorrect{};
    }
}

CredentialAnswer ValcoraCardAPI::VerifyForTicket(u16 key, u8 finger, ByteView credential) {
    if (m_ticketKey == nullptr) {
        throw ckeGeneralError{};
    }
    std::array<u8, kMaxHostModulusSize> modulus{};
    std::array<u8, kMaxHostExponentSize> exponent{};
    u32 modulusLength = kMaxHostModulusSize;
    u32 exponentLength = kMaxHostExponentSize;
    m_ticketKey->GetModulus(modulus.data(), &modulusLength);
    m_ticketKey->GetPublicExponent(exponent.data(), &exponentLength);

    const u8 kind = key == card_key::kFingers ? kFingerCredential : kPinCredential;
    CredentialAnswer answer;
    answer.result = TirelVerifyWithTicket(m_talker, kind, kSelectedKey, 0, key, finger, credential.data(),
                                          LengthOf(credential), modulus.data(), modulusLength,
                                          exponent.data(), exponentLength, &answer.status);
    return answer;
}

void ValcoraCardAPI::GetVerificationTicket(u8* out, u32* length) {
    Required(length) = 0;
    std::array<u8, kMaxEncryptedTicketSize> ticket{};
    u32 received = kMaxEncryptedTicketSize;
    Check(TirelGetVerificationTicket(m_talker, ticket.data(), &received, &m_lastSW));
    std::copy_n(ticket.begin(), received, &Required(out));
    *length = received;
}

void ValcoraCardAPI::SetUpTicketKey(u8* ticket, u32* length) {
    Required(ticket);
    Required(length) = 0;

    // Most cards have the key already and refuse a second one.
    const bool created = IgnoringCardErrors([&] {
        VerifyTransportationKey();
        const Bytes modulus = ReadImportModulus(*this);
        CreateTicketKey(kImportExponent.data(), modulus.data(), LengthOf(modulus));
        ClearTransportKeyStatus();
    });
    if (!created) {
        ClearTransportKeyStatus();
    }

    Keep(VerifyForTicket(card_key::kTicket, 0, GetTicketKeyValue()));
    CheckStatusWord();

    SecureArray<kMaxEncryptedTicketSize> buffer;
    u32 size = 0;
    GetVerificationTicket(buffer.data(), &size);
    m_ticketKey->Decrypt(buffer.data(), &size);
    if (size != kTicketSize) {
        throw ckeGeneralError{};
    }
    std::copy_n(buffer.begin(), kTicketSize, ticket);
    *length = kTicketSize;
}

}  // namespace valcora
