// Writing to the host's two logs:
//
//     LogLine("object ", id, " has kind ", InHex(kind));
//     LogSecondary("\nOSServices::MutexRelease - GetLastError() = ", InHex(error));
//
// Each call is written whole under the log lock, never throws, and costs one test while its log is not set.
// Never log a PIN, a key or a ticket.
#pragma once

#include <atomic>
#include <concepts>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>

#include "valcora/types.h"

namespace valcora {

struct HostTraceLog;

// Either log may be null. When this returns, no thread is still writing to the previous ones.
void SetTraceLogs(HostTraceLog* primary, HostTraceLog* secondary);

// A number in lower-case hexadecimal, without prefix.
struct InHex {
    constexpr explicit InHex(u64 number) : value(number) {}
    u64 value;
};

// One piece of a line: a text, an integer (in decimal, also a u8 or a bool) or an InHex.
class LogItem {
public:
    LogItem(std::string_view text) : m_text(text) {}
    LogItem(const std::string& text) : m_text(text) {}
    LogItem(const char* text) : m_text(text == nullptr ? "(null)" : text) {}
    LogItem(char) = delete;
    LogItem(InHex number) : m_kind(Kind::Hexadecimal), m_number(number.value) {}
    template <std::integral Number>
    LogItem(Number number)
        : m_kind(std::signed_integral<Number> ? Kind::Signed : Kind::Unsigned),
          m_number(static_cast<u64>(number)) {}

    void WriteTo(std::ostream& stream) const;

private:
    enum class Kind { Text, Signed, Unsigned, Hexadecimal };

    Kind m_kind = Kind::Text;
    std::string_view m_text;
    u64 m_number = 0;
};

namespace log_detail {

extern std::atomic<HostTraceLog*> primaryLog;
extern std::atomic<HostTraceLog*> secondaryLog;

enum class Form { Line, Headed, Text, Secondary };
void Write(Form form, std::initializer_list<LogItem> items) noexcept;

}  // namespace log_detail

// For a caller whose text is costly to prepare.
inline bool HasPrimaryLog() noexcept {
    return log_detail::primaryLog.load(std::memory_order_relaxed) != nullptr;
}

inline bool HasSecondaryLog() noexcept {
    return log_detail::secondaryLog.load(std::memory_order_relaxed) != nullptr;
}

// Primary log: the time header, the items, an end of line.
template <class... Items>
void LogLine(const Items&... items) noexcept {
    if (HasPrimaryLog()) {
        log_detail::Write(log_detail::Form::Line, {LogItem(items)...});
    }
}

// Primary log: the time header and the items, for texts that bring their own line break.
template <class... Items>
void LogHeaded(const Items&... items) noexcept {
    if (HasPrimaryLog()) {
        log_detail::Write(log_detail::Form::Headed, {LogItem(items)...});
    }
}

// Primary log: only the items.
template <class... Items>
void LogText(const Items&... items) noexcept {
    if (HasPrimaryLog()) {
        log_detail::Write(log_detail::Form::Text, {LogItem(items)...});
    }
}

// Secondary log: only the items. By custom the text starts with "\n".
template <class... Items>
void LogSecondary(const Items&... items) noexcept {
    if (HasSecondaryLog()) {
        log_detail::Write(log_detail::Form::Secondary, {LogItem(items)...});
    }
}

}  // namespace valcora
