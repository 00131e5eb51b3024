// Which credential to ask the user for. That is the card's authentication mode, except where the card takes
// either PIN or finger: there the machine's setting decides, and after it a preference stored on the card.
#pragma once

#include <optional>

#include "valcora/card_api.h"

namespace valcora {

// Nothing when the machine leaves the choice to the card.
std::optional<u8> ConfiguredVerificationType();

// "Either" when the card has no preference or cannot be read.
u8 ReadStoredVerificationType(ICardAPI& card);

// Asks the card in a reader over a connection of its own. ckeFunctionFailed when the reader cannot be opened,
// connected or reserved.
void ProbeVerificationType(const char* readerName, u8* verificationType, bool callerHoldsTransaction);

}  // namespace valcora
