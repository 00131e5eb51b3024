#include "cardlib/commands/ticket_commands.h"

#include "cardlib/commands/auth_commands.h"

namespace valcora::TirelLib {
namespace {

// The low half of P1.
constexpr u8 kVerifyForTicket = 0x04;
constexpr u8 kChangeForTicket = 0x05;

constexpr u32 kSecretFieldSize = 16;
constexpr u8 kSecretPadding = 0xFF;

template <class Record>
SecureBytes EncodeIfGiven(Input value) {
    return value.Given() ? EncodeRecord<Record>(value.Optional()) : SecureBytes{};
}

SecureBytes EncodeCredential(u8 method, Input credential) {
    if (method != kTicketBySecret) {
        return EncodeIfGiven<TLVBiometricVerData>(credential);
    }
    const ByteView secret = credential.AtMost(kSecretFieldSize);
    return ByteWriter{}.Append(secret).Fill(kSecretFieldSize - secret.size(), kSecretPadding).Take();
}

u8 VerifyP1(u8 finger, u16 keyFileId) {
    return FingerByte(finger, keyFileId != 0 ? kVerifyForTicket | kKeyFileInBody : kVerifyForTicket);
}

ApduHeader TicketHeader(u8 instruction, u8 p1, u8 keyNumber) {
    return {cla::kIso, instruction, p1, CheckedKeyByte(keyNumber)};
}

SecureBytes TicketRequest(ByteView credential, const TicketKey& hostKey) {
    ByteWriter request;
    request.Append(credential);
    request.Append(EncodeIfGiven<TLVPublicRSAEncModulusData>(hostKey.modulus));
    request.Append(EncodeIfGiven<TLVPublicRSAEncExponentData>(hostKey.exponent));
    return request.Take();
}

}  // namespace

VerifyWithTicketApdu::VerifyWithTicketApdu(u8 method, u8 keyNumber, u8 referenceByte, u16 keyFileId,
                                           u8 p1Nibble, Input credential, const TicketKey& hostKey)
    : ChainedApdu{TicketHeader(ins::kVerify, VerifyP1(p1Nibble, keyFileId), keyNumber)} {
    const SecureBytes encoded = EncodeCredential(method, credential);
    SetData(
        TicketRequest(keyFileId != 0 ? WithKeyFile(referenceByte, keyFileId, encoded) : encoded, hostKey));
}

ChangePinWithTicketApdu::ChangePinWithTicketApdu(u8 keyNumber, Input pin, const TicketKey& hostKey)
    : ChainedApdu{TicketHeader(ins::kChangeReferenceData, kChangeForTicket, keyNumber)} {
    SetData(TicketRequest(EncodeRecord<TLVPINKeyData>(pin.Exact()), hostKey));
}

ChangeBiometricWithTicketApdu::ChangeBiometricWithTicketApdu(u8 keyNumber, u8 finger,
                                                             const Fingerprint& fingerprint,
                                                             const TicketKey& hostKey)
    : ChainedApdu{TicketHeader(ins::kChangeReferenceData, FingerByte(finger, kChangeForTicket), keyNumber)} {
    SetData(TicketRequest(EncodeFingerprint(fingerprint), hostKey));
}

}  // namespace valcora::TirelLib
