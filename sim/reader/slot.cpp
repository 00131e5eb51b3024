/*
 * Names a reader by a fixed prefix and sixteen random hexadecimal digits, 64 bits, which makes a
 * repeated name very unlikely.
 */
#include "sim/reader/slot.h"

#include <random>

namespace valcora::sim {

std::string UniqueReaderName() {
    constexpr int kDigits = 16;
    std::random_device random;
    std::string name = "Valcora Test Reader ";
    for (int i = 0; i < kDigits; ++i) {
        name += "0123456789ABCDEF"[random() % 16];
    }
    return name;
}

}  // namespace valcora::sim
