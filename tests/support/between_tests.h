// Under ctest each test has a process of its own. Run whole, a program runs every test in one process, and what
// a test leaves in process-wide state would meet the tests after it: so each piece of such state that the test
// support holds is taken back, after every test, to where a new process has it.
#pragma once

namespace valcora::test {

// Has `reset` run after every test. For a static initialiser:
//     [[maybe_unused]] const bool kIsReset = ResetBetweenTests([] { queue.clear(); });
bool ResetBetweenTests(void (*reset)());

// For main: runs every reset.
void ResetAfterTest();

}  // namespace valcora::test
