#include "platform/module_folders.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

namespace valcora::platform {
namespace {

namespace fs = std::filesystem;

// Only this module's own code gives its address: a name that it exported could be another module's.
void InThisModule() {}

std::string FolderOf(const fs::path& file) {
    return file.is_absolute() ? file.parent_path().string() + '/' : std::string{};
}

std::string ProgramFile() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string{} : program.string();
}

// The dynamic loader keeps a library's name as it was given, which may have been relative to a folder that
// was current then. Such a folder is not known.
std::string ThisModuleFile() {
    Dl_info info{};
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&InThisModule), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) == 0 ||
        module == nullptr || module->l_name == nullptr) {
        return {};
    }
    // The program itself has no name there.
    return module->l_name[0] == '\0' ? ProgramFile() : std::string{module->l_name};
}

}  // namespace

ModuleFolders QueryModuleFolders() {
    return {.library = FolderOf(ThisModuleFile()), .program = FolderOf(ProgramFile()), .system = {}};
}

}  // namespace valcora::platform
