// Verifications and changes for which the card prepares a verification ticket. The ticket is not in their
// reply: GetVerificationTicketApdu fetches it, encrypted under the host's key.
#pragma once

#include "cardlib/commands/chained_apdu.h"
#include "cardlib/commands/records.h"

namespace valcora::TirelLib {

// The public part of the host's RSA key. An absent value is left out.
struct TicketKey {
    Input modulus;
    Input exponent;
};

using OneChunkVerifyWithTicketApdu = ChunkApdu<"Verify With Ticket\r\n">;
using OneChunkChangePinWithTicketApdu = ChunkApdu<"Change Pin With Ticket\r\n">;
using OneChunkChangeBiometricWithTicketApdu = ChunkApdu<"Change Biometric With Ticket\r\n">;

class VerifyWithTicketApdu final : public ChainedApdu<OneChunkVerifyWithTicketApdu> {
public:
    // With kTicketBySecret the credential is a secret of at most 16 bytes, otherwise fingerprint data.
    // A `keyFileId` of 0 leaves the key to `keyNumber`.
    VerifyWithTicketApdu(u8 method, u8 keyNumber, u8 referenceByte, u16 keyFileId, u8 p1Nibble,
                         Input credential, const TicketKey& hostKey);
};

class ChangePinWithTicketApdu final : public ChainedApdu<OneChunkChangePinWithTicketApdu> {
public:
    ChangePinWithTicketApdu(u8 keyNumber, Input pin, const TicketKey& hostKey);
};

// Unlike ChangeBiometricKeyApdu it carries no checksum.
class ChangeBiometricWithTicketApdu final : public ChainedApdu<OneChunkChangeBiometricWithTicketApdu> {
public:
    ChangeBiometricWithTicketApdu(u8 keyNumber, u8 finger, const Fingerprint& fingerprint,
                                  const TicketKey& hostKey);
};

}  // namespace valcora::TirelLib
