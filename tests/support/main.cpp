#include <gtest/gtest.h>

#include "tests/support/child_process.h"

int main(int argc, char** argv) {
    int exitCode = 0;
    if (valcora::test::RunRole({argv + 1, argv + argc}, exitCode)) {
        return exitCode;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
