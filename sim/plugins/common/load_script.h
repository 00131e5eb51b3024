// Each stand-in plug-in exports one function beyond the real ones, simScript, which gives its script.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/dynamic_library.h"

namespace valcora::sim {

// The plug-in stays loaded for the life of the process, and is found by its bare file name from now on.
template <class Script>
Script& LoadScript(const std::string& folder, const char* variant, const char* fileName) {
    const std::string path = folder + '/' + variant + '/' + fileName;
    auto* const entry = platform::FindEntryPoint<Script*()>(platform::LoadDynamicLibrary(path), "simScript");
    if (entry == nullptr) {
        throw std::runtime_error("cannot load " + path);
    }
    return *entry();
}

}  // namespace valcora::sim
