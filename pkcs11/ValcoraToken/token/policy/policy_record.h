// The whole policy, between the host's PinComp record and the card's data objects. All run in their caller's
// bracket. A length other than sizeof(PinComp) marks a record of an older version.
#pragma once

#include "cardapi/data_objects.h"
#include "valcora/pin_comp.h"

namespace valcora {

class ValcoraToken;

void writePinComp(ValcoraToken& token, PinComp* record, u32 length);
void readPinComp(ValcoraToken& token, PinComp* record, u32 length, PolicyOrder order);

// Writes the card's policy back to its master file, with what the registry sets laid over it. ckePinInvalid,
// with nothing written, where no PIN could meet the result.
void ApplyPersonalization(ValcoraToken& token);
// The two halves: the policy that it would write, ckePinInvalid where no PIN could meet it, and the write.
PinComp PersonalizedPolicy(ValcoraToken& token);
void WritePersonalization(ValcoraToken& token, PinComp policy);

}  // namespace valcora
