#include "core/log.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>

#include "core/error_handling.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "valcora/trace_log.h"

namespace valcora {

std::atomic<HostTraceLog*> log_detail::primaryLog = nullptr;
std::atomic<HostTraceLog*> log_detail::secondaryLog = nullptr;

namespace {

// From this debug level on, every line follows the settings; below it the first line's choice stays.
constexpr i32 kLevelThatFollowsSettings = 2;

// The innermost lock of the process. It guards both logs' streams and fields, and the debug level.
constinit std::recursive_mutex logLock;
constinit std::optional<i32> debugLevel;

bool ShouldConsultSettings() {
    if (!debugLevel) {
        debugLevel = GetDebugLevel();
        return true;
    }
    return *debugLevel >= kLevelThatFollowsSettings;
}

void CloseFile(HostTraceLog& log) {
    if (std::exchange(log.isOpen, false)) {
        log.file.close();
    }
    delete[] std::exchange(log.fileName, nullptr);
}

// A file that cannot be opened leaves the stream failed, and the text is lost.
void OpenFile(HostTraceLog& log, const std::string& path) {
    auto name = std::make_unique<char[]>(path.size() + 1);
    std::ranges::copy(path, name.get());
    log.fileName = name.release();
    log.file.open(log.fileName, std::ios::app);
    log.isOpen = true;
}

// The gate of the primary log: true when text is to go to its file, false when to its idle stream.
bool EnsureTraceLogOpen(HostTraceLog& log) {
    if (!ShouldConsultSettings()) {
        return true;
    }
    const std::string path = GetTraceLogFilename();
    if (log.isOpen && log.fileName != nullptr && path == log.fileName) {
        return true;
    }
    CloseFile(log);
    return !path.empty() && IgnoringAllErrors([&] { OpenFile(log, path); });
}

void WriteItems(std::ostream& stream, std::initializer_list<LogItem> items) {
    for (const LogItem& item : items) {
        item.WriteTo(stream);
    }
}

void LogLineHeader(std::ostream& file) {
    const platform::LocalTime now = platform::LocalTimeNow();
    WriteItems(file, {"\n TIME: day = ", now.day, " time = ", now.hour, ":", now.minute, ":", now.second, ":",
                      now.millisecond, " PID = ", InHex(platform::CurrentProcessId()),
                      " TID = ", InHex(platform::CurrentThreadId()), "\n"});
    // Hosts that write to the same stream find it in hexadecimal after a header.
    file << std::hex;
}

void WritePrimary(HostTraceLog& log, log_detail::Form form, std::initializer_list<LogItem> items) {
    const bool toFile = EnsureTraceLogOpen(log);
    std::ostream& stream = toFile ? log.file : log.idle;
    if (toFile && form != log_detail::Form::Text) {
        LogLineHeader(stream);
    }
    WriteItems(stream, items);
    if (form == log_detail::Form::Line) {
        stream.put('\n');
    }
    stream.flush();
}

}  // namespace

void SetTraceLogs(HostTraceLog* primary, HostTraceLog* secondary) {
    const std::lock_guard lock{logLock};
    log_detail::primaryLog = primary;
    log_detail::secondaryLog = secondary;
}

// Numbers are formatted here, so that neither the stream's base nor its locale shows in them.
void LogItem::WriteTo(std::ostream& stream) const {
    if (m_kind == Kind::Text) {
        stream << m_text;
        return;
    }
    std::array<char, sizeof "-9223372036854775808"> digits{};
    char* const end = digits.data() + digits.size();
    const auto result = m_kind == Kind::Signed ? std::to_chars(digits.data(), end, static_cast<i64>(m_number))
                                               : std::to_chars(digits.data(), end, m_number,
                                                               m_kind == Kind::Hexadecimal ? 16 : 10);
    stream.write(digits.data(), result.ptr - digits.data());
}

void log_detail::Write(Form form, std::initializer_list<LogItem> items) noexcept {
    IgnoringAllErrors([&] {
        const std::lock_guard lock{logLock};
        HostTraceLog* log = form == Form::Secondary ? secondaryLog.load() : primaryLog.load();
        if (log == nullptr) {
            return;
        }
        if (form == Form::Secondary) {
            WriteItems(log->idle, items);
            log->idle.flush();
        } else {
            WritePrimary(*log, form, items);
        }
    });
}

}  // namespace valcora
