// Arithmetic on magnitudes, the layer below BigInteger. Words run from the least significant. Operands of
// Compare and Divide have no zero word at the top; results may have.
#pragma once

#include <compare>
#include <span>
#include <vector>

#include "core/bytes.h"

namespace valcora {

// Wipes itself: the numbers are padded PINs and keys.
using WordArray = std::vector<u64, WipingAllocator<u64>>;
using WordView = std::span<const u64>;

namespace words {

inline constexpr std::size_t kBits = 64;

// target += addend, and target -= subtrahend, for an operand no longer than `target`. They return the carry
// or the borrow.
u64 AddTo(std::span<u64> target, WordView addend);
u64 SubtractFrom(std::span<u64> target, WordView subtrahend);

// Adds row * factor to the first row.size() words of `target` and returns the word that is carried out.
u64 AddProductTo(std::span<u64> target, WordView row, u64 factor);

std::strong_ordering Compare(WordView left, WordView right);
WordArray Multiply(WordView left, WordView right);
WordArray ShiftLeft(WordView value, std::size_t bits);
WordArray ShiftRight(WordView value, std::size_t bits);

struct Division {
    WordArray quotient;
    WordArray remainder;
};

// A zero divisor gives ckeArgumentsBad.
Division Divide(WordView dividend, WordView divisor);

}  // namespace words
}  // namespace valcora
