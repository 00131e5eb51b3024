// Under ctest each test has a process of its own. Run whole, a program runs every test in one process, and
// what a test leaves in process-wide state would meet the tests after it: so each piece of such state that
// the test support holds is taken back, after every test, to where a new process has it.
#pragma once

#include <string>

namespace valcora::test {

// Has `reset` run after every test. For a static initialiser:
//     [[maybe_unused]] const bool kIsReset = ResetBetweenTests([] { queue.clear(); });
bool ResetBetweenTests(void (*reset)());

// For main: runs every reset.
void ResetAfterTest();

// For a test of a decision that the library takes once in a process and then keeps: where the card's calls
// go, which plug-in it found, the options and debug level it read. Where the program runs more than this
// test, the test runs again in a new process with a sandbox of its own, and that run's verdict is the test's.
// See IN_A_PROCESS_OF_ITS_OWN.
bool RanInAProcessOfItsOwn();

// Runs this program's test of that full name in a new process with a sandbox of its own, and fails the
// current test unless the child ran that one test and it passed.
void ExpectPassesAlone(const std::string& name);

}  // namespace valcora::test

// The first statement of such a test: it returns at once when the test ran elsewhere.
#define IN_A_PROCESS_OF_ITS_OWN()                       \
    do {                                                \
        if (::valcora::test::RanInAProcessOfItsOwn()) { \
            return;                                     \
        }                                               \
    } while (false)
