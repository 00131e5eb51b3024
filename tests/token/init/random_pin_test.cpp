#include "token/auth/random_pin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"
#include "tests/support/replacements/refusable_random.h"

namespace valcora::test {
namespace {

using Minimums = std::array<u32, 6>;  // Lower, upper, letters, letters or digits, digits, others.

// Empty when the generator refuses.
std::string Generate(const Minimums& least, u32 length) {
    std::string pin(length + 1, '\0');
    GeneratePolicyPin(least[0], least[1], least[2], least[3], least[4], least[5], length,
                      reinterpret_cast<u8*>(pin.data()));
    EXPECT_EQ(pin.back(), '\0');
    return pin.c_str();
}

// With a, A, 0 or ! for each character.
std::string ClassesOf(std::string pin) {
    for (char& c : pin) {
        c = std::islower(c) ? 'a' : std::isupper(c) ? 'A' : std::isdigit(c) ? '0' : '!';
    }
    return pin;
}

TEST(RandomPin, MeetsTheMinimumsOrWritesNothing) {
    const std::tuple<Minimums, u32, std::string> cases[] = {
        {{0, 0, 0, 0, 0, 0}, 16, "AAAAAAAAaaaaaaaa"},
        {{0, 0, 0, 0, 0, 0}, 1, "a"},
        {{2, 2, 6, 0, 2, 2}, 10, "!!00AAaaaa"},
        {{1, 1, 0, 6, 1, 1}, 7, "!0AAaaa"},
        {{2, 2, 6, 0, 2, 2}, 9, ""},
        {{1, 1, 0, 6, 1, 1}, 6, ""},
        {{0xFFFFFFFF, 2, 0, 0, 0, 0}, 8, ""},
        {{0, 0, 0, 0, 0, 0}, 0, ""},
    };
    for (const auto& [least, length, expected] : cases) {
        std::string classes = ClassesOf(Generate(least, length));
        std::ranges::sort(classes);
        EXPECT_EQ(classes, expected);
    }
    EXPECT_FALSE(GeneratePolicyPin(0, 0, 0, 0, 0, 0, 8, nullptr));
}

// The PIN that nobody learns passes the check that the user's own PINs pass, however tight the rules, as long
// as its own characters can meet them.
TEST(RandomPin, PassesTheChecksOfEveryRulesThatSomePinMeets) {
    struct Case {
        const char* rules;
        std::size_t length;
    };
    // Unused, shortest, longest, letters, letters or digits, upper, lower, digits, others, history,
    // occurrences, run.
    const Case cases[] = {
        {"", 16},
        {"00 04", 16},
        {"00 00 06 00 07 00 00 00 00", 6},
        {"00 00 10 00 00 00 00 0A 00 00 01 00", 16},
        {"00 00 10 00 00 00 00 00 0F 00 01 00", 16},
        {"00 00 10 00 00 00 00 10 00 00 00 01", 16},
        {"00 00 10 00 00 00 00 10 00 00 02 02", 16},
        {"00 03 03 00 00 00 03 00 00 00 00 01", 3},
        {"00 00 14 02 00 01 01 01 01 00 03 03", 16},
    };
    for (const Case& row : cases) {
        const Bytes rules = Hex(row.rules);
        ASSERT_TRUE(SomePinMeets(rules)) << row.rules;
        for (int draw = 0; draw < 300; ++draw) {
            const SecureBytes pin = RandomPolicyPin(PinRules::Of(rules));
            EXPECT_EQ(pin.size(), row.length) << row.rules;
            EXPECT_EQ(OutcomeOf([&] { CheckPinQuality(rules, pin); }), "ckeOK") << row.rules;
        }
    }
    EXPECT_EQ(OutcomeOf([] { RandomPolicyPin(PinRules::Of(Hex("00 00 07 04 00 00 00 04"))); }),
              "ckePinInvalid");
    // A user may meet sixteen other characters, each once, but the random PIN has only fifteen of them.
    EXPECT_EQ(OutcomeOf([] { RandomPolicyPin(PinRules::Of(Hex("00 00 10 00 00 00 00 00 10 00 01 00"))); }),
              "ckePinInvalid");
}

TEST(RandomPin, AGeneratorThatFailsWritesNothing) {
    const SecureRandomRefused refused;
    EXPECT_EQ(Generate({0, 0, 0, 0, 0, 0}, 8), "");
}

TEST(RandomPin, UsesEveryCharacterAndEveryOrder) {
    std::set<char> characters;
    std::set<std::string> orders;
    for (int i = 0; i < 2000; ++i) {
        const std::string pin = Generate({1, 1, 0, 0, 1, 1}, 4);
        characters.insert(pin.begin(), pin.end());
        orders.insert(ClassesOf(pin));
    }
    EXPECT_EQ(std::string(characters.begin(), characters.end()),
              "!\"#$%&'()*+,-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(orders.size(), 24u);
}

}  // namespace
}  // namespace valcora::test
