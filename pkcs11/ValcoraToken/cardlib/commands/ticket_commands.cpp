#include "cardlib/commands/ticket_commands.h"

#include "cardlib/commands/auth_commands.h"

namespace valcora::TirelLib {
namespace {

// The low half of P1.
constexpr u8 kVerifyForTicket = 0x04;
constexpr u8 kVerifyKeyFileForTicket = kVerifyForTicket | kKeyFileInBody;
constexpr u8 kChangeForTicket = 0x05;

constexpr u8 kSecretMethod = 0;
constexpr u32 kSecretFieldSize = 16;
constexpr u8 kSecretPadding = 0xFF;

template <class Record>
SecureBytes EncodeIfGiven(Input value) {
    return value.Given() ? EncodeRecord<Record>(value.Optional()) : SecureBytes{};
}

SecureBytes EncodeCredential(u8 method, Input credential) {
    if (method != kSecretMethod) {
        return EncodeIfGiven<TLVBiometricVerData>(credential);
    }
    const ByteView secret = credential.AtMost(kSecretFieldSize);
    return ByteWriter{}.Append(secret).Fill(kSecretFieldSize - secret.size(), kSecretPadding).Take();
}

}  // namespace

TicketApdu::TicketApdu(std::string_view name, u8 instruction, u8 p1, u8 keyNumber)
    : ChainedApdu{name, {cla::kIso, instruction, p1, CheckedKeyByte(keyNumber)}} {}

void TicketApdu::SetRequest(ByteView credential, const TicketKey& hostKey) {
    ByteWriter request;
    request.Append(credential);
    request.Append(EncodeIfGiven<TLVPublicRSAEncModulusData>(hostKey.modulus));
    request.Append(EncodeIfGiven<TLVPublicRSAEncExponentData>(hostKey.exponent));
    SetData(request.View());
}

VerifyWithTicketApdu::VerifyWithTicketApdu(u8 method, u8 keyNumber, u8 referenceByte, u16 keyFileId,
                                           u8 p1Nibble, Input credential, const TicketKey& hostKey)
    : TicketApdu{"Verify With Ticket\r\n", ins::kVerify,
                 FingerByte(p1Nibble, keyFileId != 0 ? kVerifyKeyFileForTicket : kVerifyForTicket),
                 keyNumber} {
    const SecureBytes encoded = EncodeCredential(method, credential);
    SetRequest(keyFileId != 0 ? WithKeyFile(referenceByte, keyFileId, encoded) : encoded, hostKey);
}

ChangePinWithTicketApdu::ChangePinWithTicketApdu(u8 keyNumber, Input pin, const TicketKey& hostKey)
    : TicketApdu{"Change Pin With Ticket\r\n", ins::kChangeReferenceData, kChangeForTicket, keyNumber} {
    SetRequest(EncodeRecord<TLVPINKeyData>(pin.Exact()), hostKey);
}

ChangeBiometricWithTicketApdu::ChangeBiometricWithTicketApdu(u8 keyNumber, u8 finger,
                                                             const Fingerprint& fingerprint,
                                                             const TicketKey& hostKey)
    : TicketApdu{"Change Biometric With Ticket\r\n", ins::kChangeReferenceData,
                 FingerByte(finger, kChangeForTicket), keyNumber} {
    SetRequest(EncodeFingerprint(fingerprint), hostKey);
}

}  // namespace valcora::TirelLib
