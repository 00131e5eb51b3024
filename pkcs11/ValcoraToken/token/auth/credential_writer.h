// Puts PINs and keys into the master file, wrapped under the import key where the card asks for that.
#pragma once

#include <functional>

#include "cardapi/valcora_card_api.h"
#include "valcora/access_conditions.h"

namespace valcora {

class CredentialWriter {
public:
    // Reads the import key of a card that takes the protected path.
    explicit CredentialWriter(ValcoraCardAPI& card);

    // Without `access` the PIN has no rules yet.
    void CreatePin(u16 key, u8 tryLimit, ByteView pin, const ValcoraIEFAccessCondition* access) const;
    void CreateDesKey(u16 key, u8 tryLimit, ByteView value, const ValcoraIEFAccessCondition& access) const;
    void CreateTicketKey() const;

    // Replace a PIN or key that logins elsewhere may keep, and present at their next bracket. The caller has
    // held the new one to the card's policy, and `advanceCounter` moves the card's PIN-change counter; it
    // runs first, and the change is the last step that the old credential rests on. However the change's
    // reply goes astray, or the card is reset or pulled after it, every login that keeps the old one then
    // finds the counter moved and ends at no cost of a try. A change that the card refuses cleanly has ended
    // the other logins for nothing, which is the price of that. A counter that cannot be moved stops the
    // change before it is sent.
    void ReplacePin(u16 key, ByteView pin, const std::function<void()>& advanceCounter) const;
    void ReplaceDesKey(u16 key, ByteView value, const std::function<void()>& advanceCounter) const;

    // For a key that no login holds yet.
    void ChangeDesKey(u16 key, ByteView value) const;

private:
    ValcoraCardAPI& m_card;
    Bytes m_modulus;
};

}  // namespace valcora
