// A second process to run, talk to by lines and kill. It shares the test's sandbox.
//
//     CHILD_ROLE(Echo) {
//         TellParent(arguments.at(0) + HearParent());
//         return 0;
//     }
//     ChildProcess child = StartRole("Echo", {"you said "});
//     child.WriteLine("hello");
//     EXPECT_EQ(child.ReadLine(), "you said hello");
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace valcora::test {

using Arguments = std::vector<std::string>;

// The child's standard input and output are the two ends of the talk; its error output is the test's.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const Arguments& arguments);
    ChildProcess(ChildProcess&&) noexcept;

    // Kills a child that is still running.
    ~ChildProcess();

    void WriteLine(const std::string& line);

    // Waits for a line and returns it without its ending; throws when the child ends first.
    std::string ReadLine();

    // Ends the child's input, waits for it to finish and returns its exit code (negative after a signal).
    int Wait();

    // Ends the child at once, without any clean-up on its side, and waits until it is gone.
    void Kill();

private:
    struct System;

    bool ReadByte(char& byte);

    std::unique_ptr<System> m_system;
};

std::string ThisProgram();

// Starts this test program again, to run a CHILD_ROLE in place of the tests.
ChildProcess StartRole(const std::string& role, Arguments arguments = {});
// What StartRole gives this program, for a role that another program starts, as a profiler does.
Arguments RoleArguments(const std::string& role, Arguments arguments = {});

// The child's side of the talk. HearParent gives an empty line once the input has ended.
void TellParent(const std::string& line);
std::string HearParent();

using Role = int (*)(const Arguments& arguments);
bool RegisterRole(const char* name, Role role);

// For main: runs the role that the command line names and sets the exit code. False when it names none.
bool RunRole(const Arguments& commandLine, int& exitCode);

}  // namespace valcora::test

// Defines a child's main function, which is given `arguments` and returns the exit code.
#define CHILD_ROLE(name)                                                \
    static int name##Role(const ::valcora::test::Arguments& arguments); \
    [[maybe_unused]] static const bool k##name##IsRegistered =          \
        ::valcora::test::RegisterRole(#name, name##Role);               \
    static int name##Role([[maybe_unused]] const ::valcora::test::Arguments& arguments)
