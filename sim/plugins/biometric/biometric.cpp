#include "sim/plugins/biometric/biometric.h"

#include <array>

#include "sim/plugins/common/load_script.h"

namespace valcora::sim {

BiometricScript& LoadBiometric(BiometricVariant variant) {
    constexpr std::array kFolders = {"complete", "without_operations", "without_releases"};
    const char* folder = kFolders.at(static_cast<std::size_t>(variant));
    return LoadScript<BiometricScript>(PLUGIN_VARIANTS_DIR, folder, "qenBio.dll") = BiometricScript{};
}

}  // namespace valcora::sim
