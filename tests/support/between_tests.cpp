/*
 * Holds the reset functions that static initialisers hand in and runs them after a test, and can
 * run a single test again in a child process with a new sandbox. The child is started with a
 * filter for that one test, so there RanInAProcessOfItsOwn returns false and the test's body runs.
 */
#include "tests/support/between_tests.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

// A local static, since initialisers in other source files may add to it before this file's own
// globals exist.
std::vector<void (*)()>& Resets() {
    static std::vector<void (*)()> resets;
    return resets;
}

}  // namespace

bool ResetBetweenTests(void (*reset)()) {
    Resets().push_back(reset);
    return true;
}

void ResetAfterTest() {
    for (const auto reset : Resets()) {
        reset();
    }
}

bool RanInAProcessOfItsOwn() {
    const testing::UnitTest& program = *testing::UnitTest::GetInstance();
    // A repeat count other than 1 would run even a lone test several times in one process.
    if (program.test_to_run_count() == 1 && GTEST_FLAG_GET(repeat) == 1) {
        return false;
    }
    const testing::TestInfo& test = *program.current_test_info();
    ExpectPassesAlone(std::string{test.test_suite_name()} + '.' + test.name());
    return true;
}

void ExpectPassesAlone(const std::string& name) {
    Arguments arguments{"--gtest_filter=" + name};
    if (GTEST_FLAG_GET(also_run_disabled_tests)) {
        arguments.emplace_back("--gtest_also_run_disabled_tests");
    }
    ChildProcess child = StartInANewSandbox(ThisProgram(), arguments);
    std::string output;
    try {
        // Only the exception from ReadLine ends this loop.
        for (;;) {
            output += child.ReadLine() + '\n';
        }
    } catch (const std::runtime_error&) {
        // The child has ended.
    }
    // A filter that matched nothing would pass too.
    const bool ran = output.find("\n[  PASSED  ] 1 test.\n") != std::string::npos;
    EXPECT_TRUE(child.Wait() == 0 && ran) << name << " in a process of its own:\n" << output;
}

}  // namespace valcora::test
