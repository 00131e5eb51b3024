// Where the library finds the plug-ins that it loads: the virtual channel, the PIN prompt and the biometric
// library. A plug-in runs inside every program that uses the card, so it is looked for only where an
// administrator installs software, never in the current folder or along the search path.
#pragma once

#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/module_folders.h"

namespace valcora {

// A full path as it stands. Any other name, with or without a folder of its own, below the library's folder,
// the program's folder and the system folder, in this order and each once; none for a name with a ".."
// component, which would climb out of them.
std::vector<std::string> PlugInPaths(const std::string& name, const platform::ModuleFolders& folders);

// From the first of those paths that loads; null when none does.
platform::Handle LoadPlugIn(const std::string& name);

}  // namespace valcora
