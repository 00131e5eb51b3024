// The log object that the host owns and the library writes to.
#pragma once

#include <fstream>

namespace valcora {

// The host hands over two. For the primary log the library opens `file` on the path that the settings name.
// For the secondary log it only writes to `idle`, which the host opens if it wants those diagnostics.
// A log must outlive its use: hand the library null logs before destroying it.
struct HostTraceLog {
    HostTraceLog() = default;
    HostTraceLog(const HostTraceLog&) = delete;
    HostTraceLog& operator=(const HostTraceLog&) = delete;
    ~HostTraceLog() { delete[] fileName; }

    std::ofstream file;
    std::ofstream idle;        // Also takes the primary log's text while no file is configured.
    char* fileName = nullptr;  // The path of `file`, from new[]; the library replaces it.
    bool isOpen = false;
};

}  // namespace valcora
