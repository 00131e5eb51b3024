// The three dialogs of the stand-in PIN prompt, played from its script.
#pragma once

#include "sim/plugins/pin_prompt/pin_prompt.h"

namespace valcora::sim {

void PlayLogin(PromptScript& script, ExchangeRecord& request);
void PlayInitPin(PromptScript& script, qenData& data);
void PlaySetPin(PromptScript& script, qenData& data);

}  // namespace valcora::sim
