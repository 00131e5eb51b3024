#include "token/auth/random_pin.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "core/bytes.h"
#include "core/error_handling.h"
#include "core/secure_bytes.h"
#include "platform/random.h"

namespace valcora {
namespace {

constexpr int kDrawsForOrder = 16;

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
// The fifteen from '!' to '/'. The user's own PINs may hold any character; the random one keeps to these.
constexpr std::string_view kOthers = R"(!"#$%&'()*+,-./)";
constexpr std::size_t kLargestSet = std::max({kLower.size(), kUpper.size(), kDigits.size(), kOthers.size()});

// Every draw that one PIN needs, taken from the secure generator before a character is written, so that a
// generator that fails leaves nothing behind.
class Draws {
public:
    explicit Draws(std::size_t count) : m_bytes(count * sizeof(u32)) {}
    // The reader points into the bytes.
    Draws(const Draws&) = delete;
    Draws& operator=(const Draws&) = delete;

    [[nodiscard]] bool Fill() { return platform::FillSecureRandom(m_bytes); }

    u32 Below(u32 bound) { return static_cast<u32>(u64{m_reader.U32()} * bound >> 32); }

private:
    SecureBytes m_bytes;
    ByteReader m_reader{m_bytes};
};

// Keeps each character below its limit. What it counts tells of the PIN, and is wiped with it.
class PinCharacters {
public:
    explicit PinCharacters(u32 maxOccurrence) : m_limit(maxOccurrence) {}

    // False when the set has no character left.
    bool Add(Draws& draws, u64 count, std::string_view set) {
        for (u64 i = 0; i < count; ++i) {
            SecureArray<kLargestSet> open;
            std::size_t openCount = 0;
            for (const char c : set) {
                if (m_limit == 0 || m_uses[LowByte(c)] < m_limit) {
                    open[openCount++] = LowByte(c);
                }
            }
            if (openCount == 0) {
                return false;
            }
            const u8 c = open[draws.Below(static_cast<u32>(openCount))];
            m_uses[c] = LowByte(std::min<u32>(m_uses[c] + 1U, m_limit));
            m_pin.U8(c);
        }
        return true;
    }

    std::size_t Size() const { return m_pin.Size(); }
    SecureBytes Take() { return m_pin.Take(); }

private:
    u32 m_limit;
    SecureArray<256> m_uses;
    ByteWriter m_pin;
};

// How many characters one PIN takes from each set, in the order that they are written: the rest are letters,
// half of them upper-case, which also makes up the minimum of letters or digits.
struct SetCounts {
    u64 lower;
    u64 upper;
    u64 digits;
    u64 others;
    u64 restUpper;
    u64 restLower;
};

std::optional<SetCounts> CountsFor(u32 minLower, u32 minUpper, u32 minLetters, u32 minLettersOrDigits,
                                   u32 minDigits, u32 minOthers, u32 length) {
    const u64 letters = std::max<u64>(minLetters, u64{minLower} + minUpper);
    const u64 lettersOrDigits = std::max<u64>(minLettersOrDigits, letters + minDigits);
    if (length == 0 || lettersOrDigits + minOthers > length) {
        return std::nullopt;
    }
    const u64 rest = length - (letters + minDigits + minOthers);
    return SetCounts{.lower = letters - minUpper,
                     .upper = minUpper,
                     .digits = minDigits,
                     .others = minOthers,
                     .restUpper = rest / 2,
                     .restLower = rest - rest / 2};
}

u32 RandomPinLength(const PinRules& rules) {
    return std::min<u32>(rules.maxLength, card_key::kMaxPinLength);
}

void Shuffle(Draws& draws, MutableByteView pin) {
    for (; pin.size() > 1; pin = pin.subspan(1)) {
        std::swap(pin.front(), pin[draws.Below(LengthOf(pin))]);
    }
}

}  // namespace

bool GeneratePolicyPin(u32 minLower, u32 minUpper, u32 minLetters, u32 minLettersOrDigits, u32 minDigits,
                       u32 minOthers, u32 length, u8* out, u32 maxOccurrence) {
    const std::optional<SetCounts> counts =
        CountsFor(minLower, minUpper, minLetters, minLettersOrDigits, minDigits, minOthers, length);
    if (out == nullptr || !counts) {
        return false;
    }
    // One for each character and one for each step of the shuffle.
    Draws draws{std::size_t{length} * 2 - 1};
    if (!draws.Fill()) {
        return false;
    }

    PinCharacters characters{maxOccurrence};
    const bool fit =
        characters.Add(draws, counts->lower, kLower) && characters.Add(draws, counts->upper, kUpper) &&
        characters.Add(draws, counts->digits, kDigits) && characters.Add(draws, counts->others, kOthers) &&
        characters.Add(draws, counts->restUpper, kUpper) && characters.Add(draws, counts->restLower, kLower);
    if (!fit) {
        return false;
    }

    SecureBytes pin = characters.Take();
    Shuffle(draws, pin);
    std::ranges::copy(pin, out);
    return true;
}

bool RandomPinCanMeet(const PinRules& rules) {
    const std::optional<SetCounts> counts =
        CountsFor(rules.minLower, rules.minUpper, rules.minLetters, 0, rules.minDigits, rules.minOthers,
                  RandomPinLength(rules));
    if (!counts) {
        return false;
    }
    const auto within = [&](u64 count, std::string_view set) {
        return rules.occurrence == 0 || count <= u64{set.size()} * rules.occurrence;
    };
    return within(counts->lower + counts->restLower, kLower) &&
           within(counts->upper + counts->restUpper, kUpper) && within(counts->digits, kDigits) &&
           within(counts->others, kOthers);
}

// The generator keeps to everything but the run limit, which only an unlucky order breaks. After a few such
// draws the characters of the last go in descending order, which no run limit refuses.
SecureBytes RandomPolicyPin(const PinRules& rules) {
    const u32 length = RandomPinLength(rules);
    SecureBytes pin(length);
    for (int draw = 0; draw < kDrawsForOrder; ++draw) {
        if (!GeneratePolicyPin(rules.minLower, rules.minUpper, rules.minLetters, 0, rules.minDigits,
                               rules.minOthers, length, pin.data(), rules.occurrence)) {
            throw ckePinInvalid{};
        }
        if (IgnoringCardErrors([&] { CheckPinQuality(rules, pin); })) {
            return pin;
        }
    }
    std::ranges::sort(pin, std::greater{});
    return pin;
}

}  // namespace valcora
