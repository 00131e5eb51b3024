// The whole policy, between the host's PinComp record and the card's data objects. Both run in their caller's
// bracket. A length other than sizeof(PinComp) marks a record of an older version.
#pragma once

#include "cardapi/data_objects.h"
#include "valcora/pin_comp.h"

namespace valcora {

class ValcoraToken;

void writePinComp(ValcoraToken& token, PinComp* record, u32 length);
void readPinComp(ValcoraToken& token, PinComp* record, u32 length, PolicyOrder order);

}  // namespace valcora
