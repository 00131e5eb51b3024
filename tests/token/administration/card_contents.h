// Looking at a card past its access rules, and tampering with it.
#pragma once

#include <stdexcept>

#include "sim/card/card.h"

namespace valcora::test {

// Reaches straight into the simulated card's tree of files, to read or alter what a test needs
// there. The accessors below go through FileOf, which throws, with the tree in its message, rather
// than give null; its reference ends with the file.
inline sim::File& FileOf(sim::Card& card, std::string_view folder, u16 id) {
    sim::File* file = card.Find(folder, id);
    if (file == nullptr) {
        throw std::out_of_range{"no such file in\n" + Describe(card.Mf())};
    }
    return *file;
}

inline void RemoveFile(sim::Card& card, std::string_view folder, u16 id) {
    // The folder must exist, but a file that is not there is no error.
    std::erase_if(card.FindDf(folder)->children, [&](const sim::File& file) { return file.id == id; });
}

inline std::string SecretOf(sim::Card& card, u16 key) {
    const sim::Bytes& secret = FileOf(card, {}, key).key.secret;
    return {secret.begin(), secret.end()};
}

inline u8& PinChangeCounterOf(sim::Card& card) {
    return FileOf(card, "QENCARDMOD", 0x4001).data.at(3);
}

inline sim::Bytes& PolicyObjectOf(sim::Card& card, u16 tag) {
    return FileOf(card, "QENPKCS", 0xEEEE).objects.at(tag);
}

}  // namespace valcora::test
