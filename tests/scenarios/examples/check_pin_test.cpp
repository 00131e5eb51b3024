/*
 * Runs the example program as a child process on one test reader, first with a blank card and then
 * with an issued one, and checks the verdict it prints for each PIN.
 */
#include <gtest/gtest.h>

#include "sim/host/host.h"
#include "sim/reader/test_reader.h"
#include "tests/support/child_process.h"

namespace valcora::test {
namespace {

std::string CheckPin(const sim::TestReader& reader, const std::string& pin) {
    ChildProcess example{VALCORA_EXAMPLE_FILE, {reader.Name()}};
    example.WriteLine(pin);
    std::string verdict = example.ReadLine();
    // Holds both ways: a zero exit without a login fails the test, and so does a login with a
    // nonzero exit.
    EXPECT_EQ(example.Wait() == 0, verdict.starts_with("Logged in."));
    return verdict;
}

TEST(SmallestHost, TellsABlankCardAWrongPinAndTheRightOne) {
    const sim::TestReader reader;
    // The last check passes with this same PIN, so the refusal here comes from the card's state.
    EXPECT_EQ(CheckPin(reader, "user-pin"), "Failed: ckeTokenNotRecognized");

    sim::Library library{VALCORA_LIBRARY_FILE};
    sim::Host host{library, reader.Name()};
    host.InitToken("officer-pin");
    // InitPin sets the user's PIN under the officer's login, so it has to come before Logout.
    host.Login(CKU_SO, "officer-pin");
    host.InitPin("user-pin");
    host.Logout();

    EXPECT_EQ(CheckPin(reader, "wrong-pin"), "Failed: ckePinIncorrect");
    EXPECT_TRUE(CheckPin(reader, "user-pin").starts_with("Logged in."));
}

}  // namespace
}  // namespace valcora::test
