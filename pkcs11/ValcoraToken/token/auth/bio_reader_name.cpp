#include "token/auth/bio_reader_name.h"

#include <algorithm>
#include <atomic>

#include "core/log.h"
#include "core/settings.h"
#include "platform/process.h"
#include "platform/session.h"

namespace valcora {
namespace {

constexpr std::size_t kLongestUnadjustedName = 4;

constinit std::atomic<bool> sessionQueryFailed = false;

bool IsProgramListed(std::string_view program, std::string_view list) {
    while (!list.empty()) {
        LogText("\nisOurVC while...");
        const std::string_view item = list.substr(0, list.find(';'));
        list.remove_prefix(std::min(item.size() + 1, list.size()));
        LogText("\nisOurVC while1...");
        if (item == program) {
            LogText("\nfound it in citrix reg...");
            return true;
        }
    }
    LogText("\nisOurVC not found in citrix reg...");
    return false;
}

bool isOurVC() {
    LogText("\nisOurVC === MODE_CITRIX");
    try {
        const std::string list = GetCitrixApps();
        if (list.empty()) {
            LogText("\nisOurVC === MODE_CITRIX, but no registry key");
            return false;
        }
        using Status = platform::ProgramName::Status;
        const platform::ProgramName program = platform::QueryProgramName();
        if (program.status != Status::Found) {
            LogText(program.status == Status::ProcessNotOpened ? "\nfail hProcess..."
                                                               : "\nisOurVC fail EnumProcessModules...");
            return false;
        }
        LogText("\nisOurVC  proccess name : ", program.name);
        return IsProgramListed(program.name, list);
    } catch (...) {
        LogText("\ncatch isOurVC...");
        return false;
    }
}

bool isOurCitrixLogon() {
    if (!sessionQueryFailed) {
        const std::optional<u16> protocol = platform::QueryClientProtocol();
        if (!protocol) {
            sessionQueryFailed = true;
            return false;
        }
        if (*protocol == platform::kIcaProtocol && isOurVC()) {
            LogText("\nafter it is ourV");
            return true;
        }
    }
    LogText("\nafter qenVCapi.dll...");
    return false;
}

std::string adjustReader(const std::string& name) {
    LogText("\nstart  adjustReader rName = ", name);
    if (name.size() <= kLongestUnadjustedName) {
        return name;
    }
    std::string adjusted = name.substr(std::min(name.find_first_not_of(" 0123456789"), name.size()));
    LogText("\nend  adjustReader szNewReader = ", adjusted);
    return adjusted;
}

}  // namespace

std::string TrimmedReaderName(std::span<const char> field) {
    std::string_view name{field.data(), field.size()};
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    return std::string{name.substr(0, name.find('\0'))};
}

std::string ReaderNameForBioLibrary(const std::string& hostName) {
    std::string name = hostName;
    if (isOurCitrixLogon()) {
        LogText("\nstart  memcpy \nend  memcpy ");
    } else {
        LogText("\nstart  qenCardVerify !isOurCitrixLogon");
        name = adjustReader(hostName);
    }
    LogText("\nstart  qenCardVerify readerhName 1= ", name);
    return name;
}

}  // namespace valcora
