#include "core/plug_ins.h"

#include <algorithm>
#include <string_view>

#include "platform/dynamic_library.h"

namespace valcora {
namespace {

// Whether a component of the name is "..", between separators of either system: a name that climbs on one
// system is refused on both, so that a setting means the same everywhere. Dots within a component, as in
// "x..dll", climb nowhere.
bool ClimbsOut(std::string_view name) {
    for (;;) {
        const std::size_t end = name.find_first_of("/\\");
        if (name.substr(0, end) == "..") {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        name.remove_prefix(end + 1);
    }
}

}  // namespace

std::vector<std::string> PlugInPaths(const std::string& name, const platform::ModuleFolders& folders) {
    if (name.empty()) {
        return {};
    }
    if (platform::IsFullPath(name)) {
        return {name};
    }
    // Out of the folders, it could lead to one that others may write; a full path at least shows where it
    // leads.
    if (ClimbsOut(name)) {
        return {};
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
