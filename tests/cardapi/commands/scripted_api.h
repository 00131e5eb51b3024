// For tests of the bytes that the card API sends, and of what it makes of given answers.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "sim/reader/scripted_card.h"
#include "tests/cardapi/connected_card.h"

namespace valcora::test {

using Texts = std::vector<std::string>;

class ScriptedApi : public ::testing::Test, protected ConnectedCard<sim::ScriptedCard> {
protected:
    // Starts afresh with these replies; 90 00 answers whatever comes after them.
    void Script(const Texts& replies = {}) {
        card.Clear();
        for (const std::string& reply : replies) {
            card.Answer(Hex(reply));
        }
    }

    // The commands so far, each cut to `size` bytes.
    Texts Sent(std::size_t size = 1000) const {
        Texts sent;
        for (const ByteView command : card.Commands()) {
            sent.push_back(ToHex(command.first(std::min(size, command.size()))));
        }
        return sent;
    }
};

inline const std::string kOk = "90 00";
inline const std::string kSelectMf = "00 A4 00 0C 00 00 02 3F 00";
inline const std::string kSelectPublic = "00 A4 04 0C 00 00 06 50 55 42 4C 49 43";
inline const std::string kSelectPrivate = "00 A4 04 0C 00 00 07 50 52 49 56 41 54 45";
inline const std::string kAfterRefusal = "80 00 00 00";

inline constexpr u32 kProtectedFlags = 0x00220000;

}  // namespace valcora::test
