// Puts PINs and keys into the master file, wrapped under the import key where the card asks for that.
#pragma once

#include "cardapi/valcora_card_api.h"
#include "valcora/access_conditions.h"

namespace valcora {

enum class CheckPolicy : bool { No, Yes };

class CredentialWriter {
public:
    // Reads the import key of a card that takes the protected path.
    explicit CredentialWriter(ValcoraCardAPI& card);

    // Without `access` the PIN has no rules yet.
    void CreatePin(u16 key, u8 tryLimit, ByteView pin, const ValcoraIEFAccessCondition* access) const;
    void CreateDesKey(u16 key, u8 tryLimit, ByteView value, const ValcoraIEFAccessCondition& access) const;
    void CreateTicketKey() const;

    // The policy is the card's rules and history.
    void ChangePin(u16 key, ByteView pin, CheckPolicy check = CheckPolicy::Yes) const;
    void ChangeDesKey(u16 key, ByteView value) const;

private:
    ValcoraCardAPI& m_card;
    Bytes m_modulus;
};

}  // namespace valcora
