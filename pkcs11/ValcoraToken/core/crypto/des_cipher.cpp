#include "core/crypto/des_cipher.h"

#include <algorithm>
#include <bit>

namespace valcora {
namespace {

// The tables of FIPS 46-3, in its layout. Bit 1 is the most significant.
// clang-format off
constexpr std::array<u8, 64> kInitialPermutation{
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,  64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17,  9, 1,  59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::array<u8, 56> kPermutedChoice1{
    57, 49, 41, 33, 25, 17,  9,   1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,  19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,   7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,  21, 13,  5, 28, 20, 12,  4};

constexpr std::array<u8, 48> kPermutedChoice2{
    14, 17, 11, 24,  1,  5,   3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,  16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,  30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,  46, 42, 50, 36, 29, 32};

constexpr std::array<u8, 16> kKeyRotations{1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::array<u8, 32> kRoundPermutation{
    16, 7, 20, 21, 29, 12, 28, 17,   1, 15, 23, 26,  5, 18, 31, 10,
     2, 8, 24, 14, 32, 27,  3,  9,  19, 13, 30,  6, 22, 11,  4, 25};

constexpr u8 kSBoxes[8][4][16]{
    {{14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7},
     { 0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8},
     { 4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0},
     {15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13}},
    {{15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10},
     { 3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5},
     { 0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15},
     {13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9}},
    {{10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8},
     {13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1},
     {13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7},
     { 1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12}},
    {{ 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15},
     {13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9},
     {10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4},
     { 3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14}},
    {{ 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9},
     {14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6},
     { 4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14},
     {11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3}},
    {{12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11},
     {10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8},
     { 9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6},
     { 4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13}},
    {{ 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1},
     {13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6},
     { 1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2},
     { 6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12}},
    {{13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7},
     { 1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2},
     { 7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8},
     { 2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}}};
// clang-format on

constexpr u32 kGroupMask = 0x3F;

constexpr auto kFinalPermutation = [] {
    std::array<u8, 64> inverse{};
    for (std::size_t bit = 0; bit < inverse.size(); ++bit) {
        inverse[kInitialPermutation[bit] - 1] = static_cast<u8>(bit + 1);
    }
    return inverse;
}();

// Picks from the `width` bits of `value` those that `table` names, in its order.
constexpr u64 Permute(u64 value, unsigned width, std::span<const u8> table) {
    u64 result = 0;
    for (const u8 bit : table) {
        result = result << 1 | ((value >> (width - bit)) & 1);
    }
    return result;
}

// Each S-box's output for each six input bits, in its place and already through the round permutation.
constexpr auto kCombinedBoxes = [] {
    std::array<std::array<u32, 64>, 8> combined{};
    for (std::size_t box = 0; box < combined.size(); ++box) {
        for (std::size_t input = 0; input < combined[box].size(); ++input) {
            const std::size_t row = (input >> 4 & 2) | (input & 1);
            const u64 output = kSBoxes[box][row][input >> 1 & 0xF];
            combined[box][input] = static_cast<u32>(Permute(output << (28 - 4 * box), 32, kRoundPermutation));
        }
    }
    return combined;
}();

u32 RoundFunction(u32 half, ByteView roundKey) {
    u32 result = 0;
    // The expansion reads overlapping six-bit windows, four bits apart, that wrap around the half.
    u32 window = std::rotl(half, 5);
    for (std::size_t box = 0; box < kCombinedBoxes.size(); ++box) {
        result |= kCombinedBoxes[box][(window ^ roundKey[box]) & kGroupMask];
        window = std::rotl(window, 4);
    }
    return result;
}

u64 Load(ByteView bytes) {
    u64 value = 0;
    for (const u8 byte : bytes) {
        value = value << 8 | byte;
    }
    return value;
}

void Store(u64 value, MutableDesBlockView block) {
    for (u8& byte : block) {
        value = std::rotl(value, 8);
        byte = static_cast<u8>(value);
    }
}

constexpr unsigned kKeyHalfBits = 28;
constexpr u64 kKeyHalfMask = (u64{1} << kKeyHalfBits) - 1;

u64 RotateKeyHalf(u64 half, unsigned count) {
    return (half << count | half >> (kKeyHalfBits - count)) & kKeyHalfMask;
}

}  // namespace

void DesCipher::Init(Mode mode) {
    if (!m_modeChosen) {
        m_mode = mode;
        m_modeChosen = true;
    }
}

void DesCipher::SetKey(ByteView key) {
    const bool raw = m_mode == Mode::RawSchedule;
    if (key.size() != (raw ? m_schedule.size() : kDesKeySize)) {
        throw ckeArgumentsBad{};
    }
    if (raw) {
        std::ranges::copy(key, m_schedule.begin());
    } else {
        DeriveSchedule(key);
    }
}

void DesCipher::DeriveSchedule(ByteView key) {
    const u64 chosen = Permute(Load(key), 64, kPermutedChoice1);
    u64 high = chosen >> kKeyHalfBits;
    u64 low = chosen & kKeyHalfMask;
    for (std::size_t round = 0; round < kRounds; ++round) {
        high = RotateKeyHalf(high, kKeyRotations[round]);
        low = RotateKeyHalf(low, kKeyRotations[round]);
        const u64 roundKey = Permute(high << kKeyHalfBits | low, 2 * kKeyHalfBits, kPermutedChoice2);
        for (std::size_t group = 0; group < kGroups; ++group) {
            m_schedule[round * kGroups + group] = (roundKey >> (6 * (kGroups - 1 - group))) & kGroupMask;
        }
    }
}

void DesCipher::Transform(MutableDesBlockView block, Direction direction) const {
    const bool permuted = m_mode == Mode::Standard;
    const u64 input = permuted ? Permute(Load(block), 64, kInitialPermutation) : Load(block);

    auto left = static_cast<u32>(input >> 32);
    auto right = static_cast<u32>(input);
    for (std::size_t step = 0; step < kRounds; ++step) {
        const std::size_t round = direction == Direction::Encrypt ? step : kRounds - 1 - step;
        left ^= RoundFunction(right, ByteView{m_schedule}.subspan(round * kGroups, kGroups));
        std::swap(left, right);
    }

    const u64 output = u64{right} << 32 | left;
    Store(permuted ? Permute(output, 64, kFinalPermutation) : output, block);
}

}  // namespace valcora
