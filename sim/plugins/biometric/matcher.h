// The card work of the stand-in biometric library. Both return the status word to report.
#pragma once

#include "sim/plugins/biometric/biometric.h"
#include "sim/plugins/common/card_line.h"

namespace valcora::sim {

// Asks for a ticket when there is a key. A matching finger stays verified on the card.
u16 VerifyFinger(BiometricScript& script, const SeenFinger& call, const TicketKey& key, u8* ticket,
                 u32* ticketLength);

u16 EnrolFinger(BiometricScript& script, const SeenFinger& call);

}  // namespace valcora::sim
