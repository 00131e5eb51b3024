/*
 * Sends the library's two trace logs to new files in the sandbox and reads them back as text. The
 * constructor stores the level and the primary file's path as machine settings and opens the
 * secondary file itself, then hands over both logs.
 */
#include "tests/support/log_capture.h"

#include "core/log.h"
#include "platform/process.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

std::string FreshLogPath() {
    // Child processes share the sandbox, so the process id keeps their files apart: process 4711
    // gets 4711-1.log and 4711-2.log from its first capture.
    static std::atomic<int> count = 0;
    return ScratchPath(std::to_string(platform::CurrentProcessId()) + '-' + std::to_string(++count) + ".log");
}

}  // namespace

LogCapture::LogCapture(i32 debugLevel) : m_primaryPath(FreshLogPath()), m_secondaryPath(FreshLogPath()) {
    MachineSettings()
        .SetDword("DebugLevel", static_cast<u32>(debugLevel))
        .SetText("TraceLogFilename", m_primaryPath);
    m_secondary.idle.open(m_secondaryPath);
    SetTraceLogs(&m_primary, &m_secondary);
}

LogCapture::~LogCapture() {
    // Both logs are members, so the library must let go of them before they are destroyed.
    SetTraceLogs(nullptr, nullptr);
}

std::string LogCapture::PrimaryText() const {
    return ReadLogFile(m_primaryPath);
}

std::string LogCapture::SecondaryText() const {
    return ReadLogFile(m_secondaryPath);
}

std::string LogCapture::AllText() const {
    const std::string primary = PrimaryText();
    EXPECT_FALSE(primary.empty()) << "the primary log has no line: did an earlier capture in this process "
                                     "make the library read another debug level?";
    return primary + SecondaryText();
}

std::string ReadLogFile(const std::string& path) {
    std::string text = ReadWholeFile(path);
    std::erase(text, '\r');
    return text;
}

}  // namespace valcora::test
