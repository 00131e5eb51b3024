// Both logs, switched on and readable.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "valcora/trace_log.h"
#include "valcora/types.h"

namespace valcora::test {

// While it lives, the code linked into the test writes to its logs. For a loaded library, pass Primary() and
// Secondary() to SetGlobals. It sets TraceLogFilename and DebugLevel in the machine hive.
//
// The library reads the level at the first line of the process and keeps it. Below 2 it also keeps the file
// that it chose then, so at such a level only the process's first capture is given its file.
class LogCapture {
public:
    explicit LogCapture(i32 debugLevel = 2);
    ~LogCapture();

    HostTraceLog* Primary() { return &m_primary; }
    HostTraceLog* Secondary() { return &m_secondary; }

    // All that has been written so far.
    [[nodiscard]] std::string PrimaryText() const;
    [[nodiscard]] std::string SecondaryText() const;

    // Both, for a search for what must never be written. A primary log without a line would prove nothing,
    // so that fails the test.
    [[nodiscard]] std::string AllText() const;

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

// A test that keeps secrets out of the logs runs at each debug level that the library knows, since code may
// write more at a higher one. Its fixture takes the level as its parameter, and since the library keeps the
// level of its first line, each level needs a process of its own:
//
//     using LoggedLogin = testing::TestWithParam<i32>;
//     TEST_P(LoggedLogin, KeepsThePinOut) {
//         IN_A_PROCESS_OF_ITS_OWN();
//         const LogCapture logs{GetParam()};
//         ... logs.AllText() ...
//     }
//     FOR_EVERY_DEBUG_LEVEL(LoggedLogin);
#define FOR_EVERY_DEBUG_LEVEL(Suite) INSTANTIATE_TEST_SUITE_P(DebugLevel, Suite, testing::Range<i32>(0, 5))

}  // namespace valcora::test
