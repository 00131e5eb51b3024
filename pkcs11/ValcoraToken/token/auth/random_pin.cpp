#include "token/auth/random_pin.h"

#include <algorithm>
#include <functional>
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
constexpr std::string_view kOthers = R"(!"#$%&'()*+,-./:;<=>?@[\]^_`{|}~)";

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
            SecureArray<kOthers.size()> open;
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

void Shuffle(Draws& draws, MutableByteView pin) {
    for (; pin.size() > 1; pin = pin.subspan(1)) {
        std::swap(pin.front(), pin[draws.Below(LengthOf(pin))]);
    }
}

}  // namespace

bool GeneratePolicyPin(u32 minLower, u32 minUpper, u32 minLetters, u32 minLettersOrDigits, u32 minDigits,
                       u32 minOthers, u32 length, u8* out, u32 maxOccurrence) {
    const u64 letters = std::max<u64>(minLetters, u64{minLower} + minUpper);
    const u64 lettersOrDigits = std::max<u64>(minLettersOrDigits, letters + minDigits);
    if (out == nullptr || length == 0 || lettersOrDigits + minOthers > length) {
        return false;
    }
    // One for each character and one for each step of the shuffle.
    Draws draws{std::size_t{length} * 2 - 1};
    if (!draws.Fill()) {
        return false;
    }

    PinCharacters characters{maxOccurrence};
    // The rest are letters, which also makes up the minimum of letters or digits.
    const bool fit = characters.Add(draws, letters - minUpper, kLower) &&
                     characters.Add(draws, minUpper, kUpper) && characters.Add(draws, minDigits, kDigits) &&
                     characters.Add(draws, minOthers, kOthers) &&
                     characters.Add(draws, (length - characters.Size()) / 2, kUpper) &&
                     characters.Add(draws, length - characters.Size(), kLower);
    if (!fit) {
        return false;
    }

    SecureBytes pin = characters.Take();
    Shuffle(draws, pin);
    std::ranges::copy(pin, out);
    return true;
}

// The generator keeps to everything but the run limit, which only an unlucky order breaks. After a few such
// draws the characters of the last go in descending order, which no run limit refuses.
SecureBytes RandomPolicyPin(const PinRules& rules) {
    const u32 length = std::min<u32>(rules.maxLength, card_key::kMaxPinLength);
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
