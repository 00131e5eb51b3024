#include "core/crypto/word_array.h"

#include <algorithm>
#include <bit>

namespace valcora::words {
namespace {

__extension__ using DoubleWord = unsigned __int128;

u64 Low(DoubleWord value) {
    return static_cast<u64>(value);
}

u64 High(DoubleWord value) {
    return static_cast<u64>(value >> kBits);
}

u64 WordAt(WordView value, std::size_t index) {
    return index < value.size() ? value[index] : 0;
}

// Subtracts row * factor from `target`, which has one word more than `row`. True when it borrowed.
bool SubtractProductFrom(std::span<u64> target, WordView row, u64 factor) {
    u64 carry = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const DoubleWord product = DoubleWord{row[i]} * factor + carry;
        carry = High(product) + (target[i] < Low(product) ? 1 : 0);
        target[i] -= Low(product);
    }
    const bool borrowed = target.back() < carry;
    target.back() -= carry;
    return borrowed;
}

// One step of long division: leaves the remainder in `window` and returns the quotient's word. The divisor's
// top bit is set, so an estimate from the top words is at most 2 too large (Knuth, TAOCP 4.3.1).
u64 DivideWindow(std::span<u64> window, WordView divisor) {
    const DoubleWord top = DoubleWord{window.back()} << kBits | window[divisor.size() - 1];
    u64 digit = window.back() < divisor.back() ? Low(top / divisor.back()) : ~u64{0};
    bool negative = SubtractProductFrom(window, divisor, digit);
    while (negative) {
        --digit;
        negative = AddTo(window, divisor) == 0;
    }
    return digit;
}

}  // namespace

u64 AddTo(std::span<u64> target, WordView addend) {
    u64 carry = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const DoubleWord sum = DoubleWord{target[i]} + WordAt(addend, i) + carry;
        target[i] = Low(sum);
        carry = High(sum);
    }
    return carry;
}

u64 SubtractFrom(std::span<u64> target, WordView subtrahend) {
    u64 borrow = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const DoubleWord difference = DoubleWord{target[i]} - WordAt(subtrahend, i) - borrow;
        target[i] = Low(difference);
        borrow = High(difference) & 1;
    }
    return borrow;
}

u64 AddProductTo(std::span<u64> target, WordView row, u64 factor) {
    // Exponentiation spends its time here, so the bounds are checked once and not per word.
    auto place = target.first(row.size()).begin();
    u64 carry = 0;
    for (const u64 word : row) {
        const DoubleWord sum = DoubleWord{word} * factor + *place + carry;
        *place++ = Low(sum);
        carry = High(sum);
    }
    return carry;
}

std::strong_ordering Compare(WordView left, WordView right) {
    if (left.size() != right.size()) {
        return left.size() <=> right.size();
    }
    return std::lexicographical_compare_three_way(left.rbegin(), left.rend(), right.rbegin(), right.rend());
}

WordArray Multiply(WordView left, WordView right) {
    WordArray product(left.size() + right.size());
    for (std::size_t i = 0; i < right.size(); ++i) {
        product[left.size() + i] = AddProductTo(std::span{product}.subspan(i), left, right[i]);
    }
    return product;
}

WordArray ShiftLeft(WordView value, std::size_t bits) {
    const std::size_t offset = bits / kBits;
    WordArray shifted(offset + value.size() + 1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const DoubleWord moved = DoubleWord{value[i]} << (bits % kBits);
        shifted[offset + i] |= Low(moved);
        shifted[offset + i + 1] = High(moved);
    }
    return shifted;
}

WordArray ShiftRight(WordView value, std::size_t bits) {
    const WordView kept = value.subspan(std::min(bits / kBits, value.size()));
    WordArray shifted(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        shifted[i] = Low((DoubleWord{WordAt(kept, i + 1)} << kBits | kept[i]) >> (bits % kBits));
    }
    return shifted;
}

Division Divide(WordView dividend, WordView divisor) {
    if (divisor.empty()) {
        throw ckeArgumentsBad{};
    }
    if (dividend.size() < divisor.size()) {
        return {{}, {dividend.begin(), dividend.end()}};
    }

    const int shift = std::countl_zero(divisor.back());
    WordArray normalised = ShiftLeft(divisor, shift);
    normalised.pop_back();
    WordArray rest = ShiftLeft(dividend, shift);

    WordArray quotient(rest.size() - normalised.size());
    for (std::size_t i = quotient.size(); i-- > 0;) {
        quotient[i] = DivideWindow(std::span{rest}.subspan(i, normalised.size() + 1), normalised);
    }
    return {std::move(quotient), ShiftRight(rest, shift)};
}

}  // namespace valcora::words
