// Arguments and notation that the command tests share.
#pragma once

#include <gtest/gtest.h>

#include <sstream>

#include "cardlib/errors.h"
#include "cardlib/factory.h"
#include "tests/cardlib/commands/recording_talker.h"
#include "tests/support/expect_talker.h"
#include "tests/support/hex.h"

namespace valcora::test {

// Up to 70,000 bytes of AA, BB, and so on: each argument of a command shows in its bytes by its own letter.
template <u8 Value>
const u8* Filled() {
    static const Bytes bytes(70'000, Value);
    return bytes.data();
}
inline const u8* const kA = Filled<0xAA>();
inline const u8* const kB = Filled<0xBB>();
inline const u8* const kC = Filled<0xCC>();
inline const u8* const kD = Filled<0xDD>();
inline const u8* const kE = Filled<0xEE>();

// Hex digits in which "AA*20" is twenty bytes of AA.
inline Bytes Pattern(const std::string& text) {
    Bytes bytes;
    std::istringstream words{text};
    for (std::string word; words >> word;) {
        const std::size_t star = word.find('*');
        const Bytes unit = Hex(word.substr(0, star));
        for (int count = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1)); count > 0;
             --count) {
            bytes.insert(bytes.end(), unit.begin(), unit.end());
        }
    }
    return bytes;
}

inline std::string Expanded(const std::string& pattern) {
    return ToHex(Pattern(pattern));
}

// A set of one rule: 80 81 01 40 90 81 00.
template <class Set>
SmartPtr<Set> FreeToDelete(SmartPtr<Set> set) {
    set->SetDeleteAccess(GetFactory()->NewFreeAccessAttrib(0));
    return set;
}

}  // namespace valcora::test
