// The folders of the running code, where the plug-ins that the library loads by file name may be installed.
#pragma once

#include <string>

namespace valcora::platform {

// Each folder ends in a separator, so that a file name can follow it, and is empty when it is not known.
struct ModuleFolders {
    std::string library;  // Of the module that holds this code: the library, or a program that links it in.
    std::string program;  // Of the running program.
    std::string system;   // Of the system's own libraries; Linux has none for plug-ins.
};

ModuleFolders QueryModuleFolders();

}  // namespace valcora::platform
