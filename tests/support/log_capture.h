// Both logs, switched on and readable.
#pragma once

#include <string>

#include "valcora/trace_log.h"

namespace valcora::test {

// While it lives, the code linked into the test writes to its logs. For a loaded library, pass Primary() and
// Secondary() to SetGlobals. It sets TraceLogFilename and DebugLevel in the machine hive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    HostTraceLog* Primary() { return &m_primary; }
    HostTraceLog* Secondary() { return &m_secondary; }

    // All that has been written so far.
    [[nodiscard]] std::string PrimaryText() const;
    [[nodiscard]] std::string SecondaryText() const;

private:
    std::string m_primaryPath;
    std::string m_secondaryPath;
    HostTraceLog m_primary;
    HostTraceLog m_secondary;
};

// The text of a log file, with "\n" for every end of line.
std::string ReadLogFile(const std::string& path);

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace valcora::test
