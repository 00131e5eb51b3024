// Stored primes, for cards that must make RSA keys quickly.
#pragma once

#include <optional>

#include "sim/card/smart_card.h"

namespace valcora::sim::os {

// In hexadecimal.
struct PrimePair {
    const char* p;
    const char* q;
};

// A different pair for each index; none for an uncommon size, or once the pairs have run out.
std::optional<PrimePair> ReadyMadePrimes(u32 modulusBits, u32 index);

}  // namespace valcora::sim::os
