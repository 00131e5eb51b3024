#include "token/auth/random_pin.h"

#include <algorithm>

#include "core/bytes.h"
#include "platform/random.h"

namespace valcora {
namespace {

struct CharacterRange {
    u8 first;
    u32 count;
};

constexpr CharacterRange kLower{'a', 26};
constexpr CharacterRange kUpper{'A', 26};
constexpr CharacterRange kDigits{'0', 10};
constexpr CharacterRange kOthers{'!', 15};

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

void FillRandomChars(Draws& draws, ByteWriter& pin, u64 count, CharacterRange range) {
    for (u64 i = 0; i < count; ++i) {
        pin.U8(LowByte(range.first + draws.Below(range.count)));
    }
}

void Shuffle(Draws& draws, MutableByteView pin) {
    for (; pin.size() > 1; pin = pin.subspan(1)) {
        std::swap(pin.front(), pin[draws.Below(LengthOf(pin))]);
    }
}

}  // namespace

bool GeneratePolicyPin(u32 minLower, u32 minUpper, u32 minLetters, u32 minLettersOrDigits, u32 minDigits,
                       u32 minOthers, u32 length, u8* out) {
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

    ByteWriter characters;
    FillRandomChars(draws, characters, letters - minUpper, kLower);
    FillRandomChars(draws, characters, minUpper, kUpper);
    FillRandomChars(draws, characters, minDigits, kDigits);
    FillRandomChars(draws, characters, minOthers, kOthers);
    // The rest are letters, which also makes up the minimum of letters or digits.
    FillRandomChars(draws, characters, (length - characters.Size()) / 2, kUpper);
    FillRandomChars(draws, characters, length - characters.Size(), kLower);

    SecureBytes pin = characters.Take();
    Shuffle(draws, pin);
    std::ranges::copy(pin, out);
    return true;
}

}  // namespace valcora
