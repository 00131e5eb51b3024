/*
 * Takes secure random bytes from OpenSSL, but refuses each request while a SecureRandomRefused
 * lives.
 */
#include "tests/support/replacements/refusable_random.h"

#include <openssl/rand.h>

#include <atomic>

#include "platform/random.h"

namespace valcora {
namespace {

// A count and not a flag, so that of two overlapping objects the first to go does not end the
// refusal.
constinit std::atomic<int> refusals = 0;

}  // namespace

test::SecureRandomRefused::SecureRandomRefused() {
    ++refusals;
}

test::SecureRandomRefused::~SecureRandomRefused() {
    --refusals;
}

bool platform::FillSecureRandom(std::span<u8> out) {
    if (refusals.load() != 0) {
        return false;
    }
    // An empty request succeeds without asking OpenSSL.
    return out.empty() || RAND_priv_bytes_ex(nullptr, out.data(), out.size(), 0) == 1;
}

}  // namespace valcora
