// ValcoraCardAPI: presenting credentials, and having the card forget them.
#include <array>

#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/crypto/des_engine.h"
#include "core/crypto/sha1.h"
#include "core/error_handling.h"
#include "core/log.h"
#include "core/settings.h"
#include "valcora/pkcs11_types.h"

namespace valcora {
namespace {

constexpr u8 kTransportKeyReference = 1;
constexpr u8 kClearNamedKeys = 1;
constexpr u8 kDesKeyType = 4;

using Challenge = std::array<u8, kDesBlockSize>;

Challenge FetchChallenge(ICardAPI& card) {
    Challenge challenge{};
    card.GetChallenge(challenge.size(), challenge.data());
    return challenge;
}

bool IsTicket(const u8* ticket, i32 length) {
    return ticket != nullptr && length == ICardAPI::kTicketSize;
}

SecureBytes KeyToClear(u16 key) {
    return ByteWriter{}.U16(0).U16(key).Take();
}

}  // namespace

void ValcoraCardAPI::VerifyPIN(const IFID& key, const u8* pin, u32 length) {
    const u16 id = IdOf(key);
    const ByteView bytes = ViewOf(pin, length);
    if (bytes.empty()) {
        // This is only a probe. A card that answers it with success has checked nothing.
        Probe(id).RequireAccepted();
        throw ckePinIncorrect{};
    }
    (IsProtected() ? ProvePin(id, bytes) : SendVerify(m_talker, id, bytes)).RequireAccepted();
}

CredentialAnswer ValcoraCardAPI::ProvePin(u16 key, ByteView pin) {
    return SendProof(m_talker, ProofKind::Pin, key, HmacSha1Challenge(FetchChallenge(*this), pin));
}

void ValcoraCardAPI::AuthenticateWithTicket(const IFID& key, const u8* ticket, i32 ticketLength,
                                            const u8* ticketKeyTicket, i32 ticketKeyTicketLength,
                                            bool ticketKeyFirst) {
    const u16 id = IdOf(key);
    if (ticketKeyFirst && IsTicket(ticketKeyTicket, ticketKeyTicketLength)) {
        const CredentialAnswer answer = ProveTicket(card_key::kTicket, ticketKeyTicket);
        if (answer.result != TirelResult::Ok || answer.status != card_status::kSuccess) {
            throw ckeQenTicketInvalid{};
        }
    }
    if (!IsTicket(ticket, ticketLength)) {
        throw ckeFunctionFailed{};
    }
    ProveTicket(id, ticket).RequireAccepted();
}

CredentialAnswer ValcoraCardAPI::ProveTicket(u16 key, const u8* ticket) {
    const std::span<const u8, kTicketSize> desKeys{ticket, kTicketSize};
    SecureArray<kDesBlockSize> proof;
    TripleDesEncryptBlock(desKeys.first<kDesKeySize>(), desKeys.last<kDesKeySize>(), FetchChallenge(*this),
                          proof);
    return SendProof(m_talker, ProofKind::Ticket, key, proof);
}

void ValcoraCardAPI::GetChallenge(u32 length, u8* out) {
    u32 received = length;
    Check(TirelGetChallenge(m_talker, out, &received, &m_lastSW));
    // Callers make keys of these bytes.
    if (received != length) {
        throw ckeDeviceError{};
    }
}

void ValcoraCardAPI::ExternalAuthenticate(const u8* cryptogram, u32 length) {
    if (cryptogram == nullptr || length == 0) {
        throw ckeArgumentsBad{};
    }
    Keep(SendCryptogram(m_talker, {cryptogram, length})).RequireAccepted();
}

bool ValcoraCardAPI::IsSOChallengeResponse() {
    SelectMF();
    return SelectForInfo(card_key::kOfficer).proprietaryExBytes[0] == kDesKeyType;
}

void ValcoraCardAPI::VerifyTransportationKey() {
    SelectMF();
    LogSecondary("  CTokenTirel::VerifyTransportationKey ");
    // A card with a transport PIN of its own would lose a try at every login that sets up its ticket key,
    // until the key locked. Where the transport key matters, the command that needs it fails next.
    if (!m_transportPinRefused) {
        IgnoringCardErrors([&] { PresentTransportKey(); });
    }
}

void ValcoraCardAPI::PresentTransportKey() {
    m_transportKeyPresented = true;
    try {
        PresentTransportPin();
    } catch (const ckePinIncorrect&) {
        m_transportPinRefused = true;
        throw;
    } catch (const ckePinLocked&) {
        m_transportPinRefused = true;
        throw;
    }
}

void ValcoraCardAPI::PresentTransportPin() {
    const SecureBytes pin = GetTransportPin();
    if (IsProtected()) {
        Keep(ProvePin(card_key::kTransport, pin)).RequireAccepted();
    } else {
        CredentialAnswer answer;
        answer.result =
            TirelVerify(m_talker, kTransportKeyReference, pin.data(), LengthOf(pin), &answer.status);
        Keep(answer).RequireAccepted();
    }
}

CredentialAnswer ValcoraCardAPI::Keep(CredentialAnswer answer) {
    m_lastResult = answer.result;
    m_lastSW = answer.status;
    return answer;
}

// A clear that did not get through leaves the key verified for every process on the reader, so it is
// reported.
void ValcoraCardAPI::ClearUserSecurityStatus(u32 userType) {
    if (userType != CKU_USER) {
        ClearInEnvelope(card_key::kOfficer);
        return;
    }
    if (!ClearUserCredentials()) {
        throw ckeDeviceError{};
    }
}

// Trouble with one credential must not leave the other verified.
bool ValcoraCardAPI::ClearUserCredentials() {
    bool cleared = true;
    if (auth_mode::UsesPin(m_authMode)) {
        cleared = IgnoringCardErrors([&] { ClearInEnvelope(card_key::kUserPin); });
    }
    if (auth_mode::UsesFinger(m_authMode)) {
        cleared = IgnoringCardErrors([&] { ClearInEnvelope(card_key::kFingers); }) && cleared;
    }
    return cleared;
}

void ValcoraCardAPI::ClearInEnvelope(u16 key) {
    const SecureBytes keys = KeyToClear(key);
    Check(TirelVAndEClearSecurityStatus(m_talker, nullptr, 0, 0, 0, 0, nullptr, 0, kClearNamedKeys,
                                        keys.data(), LengthOf(keys), &m_lastSW));
}

void ValcoraCardAPI::ClearKeySecurityStatus(const IFID& key) {
    const SecureBytes keys = KeyToClear(IdOf(key));
    SelectMF();
    Check(TirelClearSecurityStatus(m_talker, kClearNamedKeys, keys.data(), LengthOf(keys), &m_lastSW));
}

// The envelope names the master file itself, which spares a selection at the end of every bracket that
// presented the key.
void ValcoraCardAPI::ClearTransportKeyStatus() {
    ClearInEnvelope(card_key::kTransport);
    m_transportKeyPresented = false;
}

}  // namespace valcora
