// The card's version and memory figures, for IFileSystem::GetCardInfo.
#pragma once

#include "valcora/card_api.h"
#include "valcora/file_system.h"

namespace valcora {

// Touches only the fields that the record's version has. A figure of the wrong size is ckeGeneralError.
void FillCardInfo(ICardAPI& card, CardInfo& info);

}  // namespace valcora
