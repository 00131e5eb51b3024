/*
 * Sends the card its PINs and keys, each command carrying the import exponent and the modulus that
 * the constructor read once. Creating and plain changing go straight to the card, while the
 * Replace methods first run the step that their caller passes in.
 */
#include "token/auth/credential_writer.h"

#include "cardapi/key_wrapping.h"

namespace valcora {

// A card that is not protected leaves the modulus empty, so that the later commands carry a
// modulus length of 0.
CredentialWriter::CredentialWriter(ValcoraCardAPI& card)
    : m_card(card), m_modulus(card.IsProtected() ? ReadImportModulus(card) : Bytes{}) {}

void CredentialWriter::CreatePin(u16 key, u8 tryLimit, ByteView pin,
                                 const ValcoraIEFAccessCondition* access) const {
    m_card.CreatePIN(ShortFID{key}, tryLimit, pin.data(), LengthOf(pin), access, kImportExponent.data(),
                     LengthOf(kImportExponent), m_modulus.data(), LengthOf(m_modulus));
}

void CredentialWriter::CreateDesKey(u16 key, u8 tryLimit, ByteView value,
                                    const ValcoraIEFAccessCondition& access) const {
    m_card.CreateDESKey(ShortFID{key}, tryLimit, value.data(), LengthOf(value), access,
                        kImportExponent.data(), LengthOf(kImportExponent), m_modulus.data(),
                        LengthOf(m_modulus));
}

// The exponent goes without its length here, so the call would not show a change in that size.
void CredentialWriter::CreateTicketKey() const {
    m_card.CreateTicketKey(kImportExponent.data(), m_modulus.data(), LengthOf(m_modulus));
}

void CredentialWriter::ReplacePin(u16 key, ByteView pin, const std::function<void()>& advanceCounter) const {
    advanceCounter();
    // The policy check is off because the caller has made it already.
    m_card.ChangePIN(ShortFID{key}, pin.data(), LengthOf(pin), /*checkPolicy=*/false, kImportExponent.data(),
                     LengthOf(kImportExponent), m_modulus.data(), LengthOf(m_modulus));
}

void CredentialWriter::ReplaceDesKey(u16 key, ByteView value,
                                     const std::function<void()>& advanceCounter) const {
    advanceCounter();
    ChangeDesKey(key, value);
}

void CredentialWriter::ChangeDesKey(u16 key, ByteView value) const {
    m_card.ChangeDESKey(ShortFID{key}, value.data(), LengthOf(value), kImportExponent.data(),
                        LengthOf(kImportExponent), m_modulus.data(), LengthOf(m_modulus));
}

}  // namespace valcora
