// The secure generator of a test that links test_refusable_random: the system's own, until a test has it
// refuse.
#pragma once

namespace valcora::test {

// While one lives, every request for secure random bytes fails.
class SecureRandomRefused {
public:
    SecureRandomRefused();
    ~SecureRandomRefused();
    SecureRandomRefused(const SecureRandomRefused&) = delete;
    SecureRandomRefused& operator=(const SecureRandomRefused&) = delete;
};

}  // namespace valcora::test
