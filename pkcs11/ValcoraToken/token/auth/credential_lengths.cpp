/*
 * Judges credentials by length: an officer's may be a key or a PIN, a user's only a PIN.
 */
#include "token/auth/credential_lengths.h"

#include "cardapi/pin_policy.h"
#include "token/auth/officer_key.h"

namespace valcora {

void RequirePossibleOfficerCredential(ByteView credential) {
    // Lengths 8, 16 and 24 pass as keys; 10 stays 10 and is tried as a PIN.
    if (ExpandOfficerKey(credential).size() != kOfficerKeySize) {
        RequireStorablePin(credential);
    }
}

void RequirePossiblePin(CK_USER_TYPE userType, u8 authMode, ByteView pin) {
    if (userType == CKU_SO) {
        RequirePossibleOfficerCredential(pin);
    } else if (!pin.empty() || !auth_mode::UsesFinger(authMode)) {
        RequireStorablePin(pin);
    }
}

}  // namespace valcora
