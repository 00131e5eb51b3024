#include "sim/plugins/pin_prompt/pin_prompt.h"

#include <array>

#include "sim/plugins/common/load_script.h"

namespace valcora::sim {

PromptScript& LoadPinPrompt(PromptVariant variant) {
    constexpr std::array kFolders = {"complete", "without_dialogs", "without_notices"};
    const char* folder = kFolders.at(static_cast<std::size_t>(variant));
    return LoadScript<PromptScript>(PLUGIN_VARIANTS_DIR, folder, "pinEntryUi.dll") = PromptScript{};
}

}  // namespace valcora::sim
