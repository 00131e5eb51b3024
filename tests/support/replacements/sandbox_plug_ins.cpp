// The stand-in plug-ins are installed in the sandbox, and the library's code that this program links in looks
// for them there, as it would look beside itself. Neither the program's folder nor the system's is asked.
#include "platform/module_folders.h"
#include "tests/support/sandbox.h"

namespace valcora::platform {

ModuleFolders QueryModuleFolders() {
    return {.library = test::PlugInFolder(), .program = {}, .system = {}};
}

}  // namespace valcora::platform
