// Facts about the running process.
#pragma once

#include <string>

#include "valcora/types.h"

namespace valcora::platform {

u32 CurrentProcessId();
u32 CurrentThreadId();

struct ProgramName {
    enum class Status { Found, ProcessNotOpened, ModulesNotListed };

    Status status = Status::Found;
    std::string name = "unknown";  // The program's file name, without its folder.
};

ProgramName QueryProgramName();

}  // namespace valcora::platform
