/*
 * Picks the positions that a fault sweep visits: one in every stride, from a start that a hash of
 * the running test's name gives. The stride is looked up afresh at each call, first in the
 * override of a live ScopedSweepStride, then in the environment, then in the build's macro, so it
 * must not change in the middle of a sweep.
 */
#include "tests/support/sweep_sample.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/between_tests.h"

#ifndef VALCORA_SWEEP_STRIDE
#define VALCORA_SWEEP_STRIDE 1
#endif

namespace valcora::test {
namespace {

std::size_t g_override = 0;  // None.

[[maybe_unused]] const bool kIsReset = ResetBetweenTests([] { g_override = 0; });

// Not a hash of the standard library's, so that a position that failed is the same one in every build.
std::size_t NameNumber() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return 0;
    }
    std::size_t number = 2166136261U;
    for (const std::string_view part :
         {std::string_view{test->test_suite_name()}, std::string_view{test->name()}}) {
        for (const char c : part) {
            number = (number ^ static_cast<unsigned char>(c)) * 16777619U % 4294967296U;
        }
    }
    return number;
}

}  // namespace

std::size_t SweepStride() {
    if (g_override != 0) {
        return g_override;
    }
    if (const char* given = std::getenv("VALCORA_SWEEP_STRIDE"); given != nullptr && *given != '\0') {
        const unsigned long stride = std::strtoul(given, nullptr, 10);
        // Text that is no number also gives 0 here, and a stride of 0 would make
        // FirstSweptPosition divide by zero.
        return stride == 0 ? 1 : stride;
    }
    static_assert(VALCORA_SWEEP_STRIDE >= 1);
    return VALCORA_SWEEP_STRIDE;
}

std::size_t FirstSweptPosition() {
    return NameNumber() % SweepStride();
}

std::size_t NextSweptPosition(std::size_t position) {
    return position + SweepStride();
}

bool IsSweptPosition(std::size_t position) {
    // With a name number of 10 and a stride of 4 the start is 2, so 2, 6 and 10 are in and 4 is
    // out.
    return position % SweepStride() == FirstSweptPosition();
}

ScopedSweepStride::ScopedSweepStride(std::size_t stride) : m_before(g_override) {
    g_override = stride;
}

ScopedSweepStride::~ScopedSweepStride() {
    g_override = m_before;
}

}  // namespace valcora::test
