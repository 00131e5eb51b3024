// Each stand-in plug-in exports one function beyond the real ones, simScript, which gives its script.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/module_folders.h"
#include "platform/process.h"

namespace valcora::sim {

// Puts the variant where the library looks for a plug-in of that name, beside the code that is linked into
// this program, unless one is there already; a process, and its children, keep the first. A test program
// links a folder of its own in place of the real one (tests/support/replacements). The plug-in stays loaded
// for the life of the process.
template <class Script>
Script& LoadScript(const std::string& variants, const char* variant, const char* fileName) {
    namespace fs = std::filesystem;
    const std::string folder = platform::QueryModuleFolders().library;
    if (folder.empty()) {
        throw std::runtime_error{"no folder for " + std::string{fileName}};
    }
    const fs::path installed = folder + fileName;
    if (!fs::exists(installed)) {
        // Renamed into place, so that a child that looks at the same time finds all or nothing.
        const fs::path copy = installed.string() + '.' + std::to_string(platform::CurrentProcessId());
        fs::copy_file(fs::path{variants} / variant / fileName, copy, fs::copy_options::overwrite_existing);
        std::error_code ignored;
        fs::rename(copy, installed, ignored);
        fs::remove(copy, ignored);
    }
    auto* const entry =
        platform::FindEntryPoint<Script*()>(platform::LoadDynamicLibrary(installed.string()), "simScript");
    if (entry == nullptr) {
        throw std::runtime_error{"cannot load " + installed.string()};
    }
    return *entry();
}

}  // namespace valcora::sim
