#include "tests/support/between_tests.h"

#include <vector>

namespace valcora::test {
namespace {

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

}  // namespace valcora::test
