#include "platform/process.h"

#include <unistd.h>

#include <filesystem>

namespace valcora::platform {

u32 CurrentProcessId() {
    return static_cast<u32>(getpid());
}

u32 CurrentThreadId() {
    return static_cast<u32>(gettid());
}

ProgramName QueryProgramName() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {.status = ProgramName::Status::ProcessNotOpened};
    }
    return {.name = program.filename().string()};
}

}  // namespace valcora::platform
