#include "platform/process.h"

#include <windows.h>

#include <psapi.h>

#include <memory>

namespace valcora::platform {

u32 CurrentProcessId() {
    return GetCurrentProcessId();
}

u32 CurrentThreadId() {
    return GetCurrentThreadId();
}

ProgramName QueryProgramName() {
    const std::unique_ptr<void, decltype(&CloseHandle)> process{
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId()), CloseHandle};
    if (process == nullptr) {
        return {.status = ProgramName::Status::ProcessNotOpened};
    }
    HMODULE program = nullptr;
    DWORD needed = 0;
    if (!EnumProcessModules(process.get(), &program, sizeof program, &needed)) {
        return {.status = ProgramName::Status::ModulesNotListed};
    }
    char name[MAX_PATH + 1]{};
    if (GetModuleBaseNameA(process.get(), program, name, MAX_PATH) == 0) {
        return {};
    }
    return {.name = name};
}

}  // namespace valcora::platform
