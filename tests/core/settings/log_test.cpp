#include "core/log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "core/settings.h"
#include "platform/process.h"
#include "tests/support/between_tests.h"
#include "tests/support/log_capture.h"
#include "tests/support/replacements/manual_clock.h"
#include "tests/support/sandbox.h"
#include "valcora/errors.h"

namespace valcora {
namespace {

using test::MachineSettings;
using test::ReadLogFile;
using test::ScratchPath;
using test::UserSettings;

TEST(Log, LinesHaveTheirHeaderAndErrorsWriteOne) {
    const test::LogCapture log;
    test::SetClock({2025, 3, 19, 9, 5, 3, 120});
    std::ostringstream header;
    header << "\n TIME: day = 19 time = 9:5:3:120 PID = " << std::hex << platform::CurrentProcessId()
           << " TID = " << platform::CurrentThreadId() << '\n';

    EXPECT_EQ(ckeQenTicketInvalid{}.code, 0x8000000D);
    EXPECT_EQ(ckeMutexNotLocked{}.code, 0x1A1U);
    LogHeaded("n ", u8{26}, " ", -26, " ", InHex(26));
    LogText(" ", ~u64{0}, static_cast<const char*>(nullptr));
    LogSecondary("\nsecond ", 26);
    EXPECT_EQ(log.PrimaryText(), header.str() + " ***** ckExcept - code = 8000000d\n" + header.str() +
                                     "n 26 -26 1a 18446744073709551615(null)");
    EXPECT_EQ(log.SecondaryText(), "\nsecond 26");
}

TEST(Log, TheUsersFileComesFirstUnlessTheMachineInsists) {
    UserSettings().SetText("TraceLogFilename", "user");
    EXPECT_EQ(GetTraceLogFilename(), "") << "without the machine's product key";
    MachineSettings().SetText("TraceLogFilename", "machine");
    EXPECT_EQ(GetTraceLogFilename(), "user");
    MachineSettings().SetDword("useSysDef", 1);
    EXPECT_EQ(GetTraceLogFilename(), "machine");
    MachineSettings().SetDword("useSysDef", 0x100);
    UserSettings().SetText("TraceLogFilename", "");
    EXPECT_EQ(GetTraceLogFilename(), "");
    UserSettings().SetBinary("TraceLogFilename", {});
    EXPECT_EQ(GetTraceLogFilename(), "machine");
}

class LogGate : public testing::Test {
protected:
    LogGate() {
        log.idle.open(ScratchPath("idle"));
        SetTraceLogs(&log, nullptr);
    }
    ~LogGate() override { SetTraceLogs(nullptr, nullptr); }

    static void LogTo(const std::string& file) {
        MachineSettings().SetText("TraceLogFilename", ScratchPath(file));
    }
    static std::string TextOf(const std::string& file) { return ReadLogFile(ScratchPath(file)); }

    HostTraceLog log;
};

TEST_F(LogGate, AtALowLevelTheFirstFileStays) {
    IN_A_PROCESS_OF_ITS_OWN();
    MachineSettings().SetDword("DebugLevel", 1);
    LogTo("a");
    LogText("1");
    MachineSettings().SetDword("DebugLevel", 3).Delete("TraceLogFilename");
    LogText("2");
    LogSecondary("nowhere");
    EXPECT_EQ(TextOf("a"), "12");
    EXPECT_EQ(TextOf("idle"), "");
}

TEST_F(LogGate, AtAHighLevelTheFileFollowsTheSetting) {
    IN_A_PROCESS_OF_ITS_OWN();
    MachineSettings().SetDword("DebugLevel", 2);
    for (const char* file : {"a", "b", "missing/c", "a"}) {
        LogTo(file);
        LogText(file);
    }
    const char* boundName = log.fileName;
    LogText("!");
    EXPECT_EQ(log.fileName, boundName);

    MachineSettings().Delete("TraceLogFilename");
    LogLine("no header");
    EXPECT_EQ(TextOf("a") + ' ' + TextOf("b") + ' ' + TextOf("idle"), "aa! b no header\n");
    EXPECT_FALSE(log.isOpen || log.file.is_open() || log.fileName != nullptr);
}

TEST_F(LogGate, ThreadsWriteWholeLinesWhileTheFileChanges) {
    IN_A_PROCESS_OF_ITS_OWN();
    constexpr int kLines = 100;
    MachineSettings().SetDword("DebugLevel", 2);
    SetTraceLogs(&log, &log);
    const auto write = [] {
        for (int line = 0; line < kLines; ++line) {
            LogText("<", "primary", ">");
            LogSecondary("<", "second.", ">");
        }
    };
    {
        const std::jthread threads[] = {std::jthread{write}, std::jthread{write}, std::jthread{write}};
        for (int change = 0; change < 20; ++change) {
            LogTo(change % 2 == 0 ? "a" : "b");
            LogText("<primary>");
        }
    }
    const std::string text = TextOf("a") + TextOf("b") + TextOf("idle");
    ASSERT_EQ(text.size(), 9U * (6 * kLines + 20));
    for (std::size_t start = 0; start < text.size(); start += 9) {
        const std::string piece = text.substr(start, 9);
        ASSERT_TRUE(piece == "<primary>" || piece == "<second.>") << piece;
    }
}

}  // namespace
}  // namespace valcora
