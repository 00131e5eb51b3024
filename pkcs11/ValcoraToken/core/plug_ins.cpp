#include "core/plug_ins.h"

#include <algorithm>

#include "platform/dynamic_library.h"

namespace valcora {

std::vector<std::string> PlugInPaths(const std::string& name, const platform::ModuleFolders& folders) {
    if (name.empty()) {
        return {};
    }
    if (platform::IsFullPath(name)) {
        return {name};
    }
    std::vector<std::string> paths;
    for (const std::string& folder : {folders.library, folders.program, folders.system}) {
        // A folder that is not known must not turn the name into one relative to the current folder.
        if (!platform::IsFullPath(folder)) {
            continue;
        }
        std::string path = folder + name;
        if (std::ranges::find(paths, path) == paths.end()) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

platform::Handle LoadPlugIn(const std::string& name) {
    for (const std::string& path : PlugInPaths(name, platform::QueryModuleFolders())) {
        if (const platform::Handle library = platform::LoadDynamicLibrary(path)) {
            return library;
        }
    }
    return nullptr;
}

}  // namespace valcora
