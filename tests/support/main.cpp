#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

#include "tests/support/between_tests.h"
#include "tests/support/child_process.h"
#include "valcora/errors.h"

namespace {

// GoogleTest reports a ckExcept that ends a test as an unknown exception. It does so from its handler, so the
// exception can still be asked for its name.
class TokenErrorNamer : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (result.failed() && std::current_exception() != nullptr) {
            try {
                throw;
            } catch (const valcora::ckExcept& error) {
                std::printf("The exception is %s.\n", error.name);
            } catch (...) {
                // GoogleTest has said all there is to say.
            }
        }
    }
};

class Resetter : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& /*test*/) override { valcora::test::ResetAfterTest(); }
};

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    if (valcora::test::RunRole({argv + 1, argv + argc}, exitCode)) {
        return exitCode;
    }
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TokenErrorNamer);
    testing::UnitTest::GetInstance()->listeners().Append(new Resetter);
    return RUN_ALL_TESTS();
}
