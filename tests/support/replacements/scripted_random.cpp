/*
 * Answers requests for secure random bytes from a queue that the test fills, and notes the size of
 * each request. One mutex guards the queue and the notes together, since the code under test may
 * draw from several threads.
 */
#include "tests/support/replacements/scripted_random.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/random.h"
#include "tests/support/between_tests.h"

namespace valcora {
namespace {

std::mutex lock;
std::deque<u8> queued;
std::vector<std::size_t> requests;

// Called for its clearing alone; the sizes it returns are dropped.
[[maybe_unused]] const bool kIsReset = test::ResetBetweenTests([] { test::TakeRandomRequests(); });

}  // namespace

void test::QueueRandomBytes(ByteView bytes) {
    const std::lock_guard hold{lock};
    queued.insert(queued.end(), bytes.begin(), bytes.end());
}

std::vector<std::size_t> test::TakeRandomRequests() {
    const std::lock_guard hold{lock};
    queued.clear();
    return std::exchange(requests, {});
}

bool platform::FillSecureRandom(std::span<u8> out) {
    const std::lock_guard hold{lock};
    requests.push_back(out.size());
    // All or nothing: with 3 bytes queued, a request for 4 fails and leaves the 3 for the next.
    if (out.size() > queued.size()) {
        return false;
    }
    const auto end = queued.begin() + static_cast<std::ptrdiff_t>(out.size());
    std::copy(queued.begin(), end, out.begin());
    queued.erase(queued.begin(), end);
    return true;
}

}  // namespace valcora
