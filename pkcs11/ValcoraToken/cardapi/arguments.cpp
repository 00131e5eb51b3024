#include "cardapi/arguments.h"

namespace valcora {

ByteView NameOf(const IFID& folder) {
    const char* name = As<StringFID>(folder).Name();
    if (name == nullptr || *name == '\0') {
        throw ckeFunctionFailed{};
    }
    return ViewOf(name);
}

FilePath SplitPath(const IFID& path) {
    const auto& components = As<PathFID>(path).Components();
    if (components.size() != 2) {
        throw ckeFunctionFailed{};
    }
    const IFID& folder = *components.front();
    if (!Is<StringFID>(folder) && !Is<MFFID>(folder) && !Is<ShortFID>(folder)) {
        throw ckeFunctionFailed{};
    }
    return {folder, As<ShortFID>(*components.back())};
}

FilePath SplitNamedPath(const IFID& path) {
    const FilePath split = SplitPath(path);
    NameOf(split.folder);
    return split;
}

}  // namespace valcora
