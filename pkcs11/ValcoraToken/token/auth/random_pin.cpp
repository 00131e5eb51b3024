#include "token/auth/random_pin.h"

#include <algorithm>

#include "core/crypto/rsa.h"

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

u32 RandomBelow(u32 bound) {
    SecureArray<sizeof(u32)> random;
    FillRandom(random);
    return static_cast<u32>(u64{ByteReader{random}.U32()} * bound >> 32);
}

void FillRandomChars(ByteWriter& pin, u64 count, CharacterRange range) {
    for (u64 i = 0; i < count; ++i) {
        pin.U8(LowByte(range.first + RandomBelow(range.count)));
    }
}

void Shuffle(MutableByteView pin) {
    for (; pin.size() > 1; pin = pin.subspan(1)) {
        std::swap(pin.front(), pin[RandomBelow(LengthOf(pin))]);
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

    ByteWriter characters;
    FillRandomChars(characters, letters - minUpper, kLower);
    FillRandomChars(characters, minUpper, kUpper);
    FillRandomChars(characters, minDigits, kDigits);
    FillRandomChars(characters, minOthers, kOthers);
    // The rest are letters, which also makes up the minimum of letters or digits.
    FillRandomChars(characters, (length - characters.Size()) / 2, kUpper);
    FillRandomChars(characters, length - characters.Size(), kLower);

    SecureBytes pin = characters.Take();
    Shuffle(pin);
    std::ranges::copy(pin, out);
    return true;
}

}  // namespace valcora
