// The policy record as the card's data objects hold it; docs/card-layout.md has the table.
#pragma once

#include <optional>
#include <vector>

#include "core/bytes.h"
#include "valcora/pin_comp.h"

namespace valcora {

struct PolicyObject {
    u16 tag;
    Bytes value;
};

// What the policy file and the PIN-state file hold, in the order of writing. A value that the card has no
// room for is stored as the nearest that it has.
std::vector<PolicyObject> EncodePolicyFile(const PinComp& policy);
std::vector<PolicyObject> EncodePinStateFile(const PinComp& policy);

// Sets the fields that one object holds; to their defaults when it is missing or too short.
void DecodePolicyObject(u16 tag, const std::optional<Bytes>& object, PinComp& policy);

// ckePinInvalid where no PIN meets the rules of a user who has a PIN, or of an officer who has one: nobody
// could ever set the one, or change the other. The same where the user's first PIN, the random one, cannot
// meet them. Takes the objects as the card holds them; an empty one demands nothing, as a missing one does.
void RequirePinsPossible(ByteView header, ByteView userRules, ByteView officerRules);
void RequirePinsPossible(const std::vector<PolicyObject>& policyFile);

}  // namespace valcora
