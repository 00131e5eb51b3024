// Drives a simulated card with commands written out in hexadecimal.
#pragma once

#include <gtest/gtest.h>

#include "sim/card/card.h"
#include "tests/support/hex.h"

namespace valcora::test {

// The expected digits go through Hex and ToHex, so they may be grouped at will, while the reply
// must already have ToHex's spacing, with a blank between bytes.
#define EXPECT_REPLY(reply, expected) EXPECT_EQ(reply, ToHex(Hex(expected)))
#define EXPECT_DONE(reply) EXPECT_REPLY(reply, "9000")

inline std::string Text(std::string_view text) {
    return ToHex(Bytes(text.begin(), text.end()));
}

// Counts bytes and not digits, high byte first: eight bytes give 0008. Sizes above FFFF lose their
// upper bits.
inline std::string Length16(const std::string& digits) {
    const std::size_t size = Hex(digits).size();
    return ToHex(Bytes{static_cast<u8>(size >> 8), static_cast<u8>(size)});
}

// Uses the two-byte length form even for short values: tag 85 with three bytes of value starts 85
// 82 00 03.
inline std::string Object(const std::string& tag, const std::string& value) {
    return tag + "82" + Length16(value) + value;
}

// The count must not be negative, since the recursion ends at zero only.
inline std::string Repeated(const std::string& digits, int count) {
    return count == 0 ? "" : digits + Repeated(digits, count - 1);
}

class SimulatedCard : public testing::Test {
protected:
    SimulatedCard() { Issue(sim::Profile::Standard); }

    // A new card with the transport PIN verified.
    void Issue(sim::Profile profile) {
        card = sim::Card({.profile = profile, .readyMadeRsaKeys = true});
        EXPECT_DONE(Send("00200081", Text("VALCORA1")));
    }

    std::string Raw(const std::string& command) { return ToHex(card.Exchange(Hex(command)).reply); }

    // In the extended form, asking for all reply data.
    std::string Send(const std::string& header, const std::string& body = "") {
        // The 00 after the header marks the extended form. A length field appears only with a
        // body, and the closing 0000 asks for the longest reply.
        return Raw(header + "00" + (body.empty() ? "" : Length16(body) + body) + "0000");
    }

    // The reply without its status word, which must be 9000.
    std::string Fetch(const std::string& header, const std::string& body = "") {
        const Bytes reply = Hex(Send(header, body));
        EXPECT_EQ(card.Log().back().Status(), 0x9000);
        // Needs a reply of two bytes or more, so it does not suit a command that a fault leaves
        // unanswered.
        return ToHex(ByteView(reply).first(reply.size() - 2));
    }

    std::string Create(const std::string& kind, const std::string& description) {
        return Send("00E0" + kind + "00", Object("85", description));
    }

    // The name is filled up with zeros to 16 bytes and must not be longer. The new DF becomes the
    // current one, so the next file is created inside it.
    std::string CreateDf(std::string_view name, const std::string& quota, const std::string& rules = "") {
        return Create("38", quota + Text(name) + Repeated("00", 16 - static_cast<int>(name.size())) + rules);
    }

    // With three tries.
    void CreatePin(const std::string& id, std::string_view pin, const std::string& rules = "") {
        EXPECT_DONE(Create("08", id + Length16(Text(pin)) + "03 00 00 02" + Object("81", Text(pin)) + rules));
    }

    // The MF is selected first because the second command names no file. Tests create their files
    // before this call, as access rules bind from here on.
    void ActivateMf() {
        EXPECT_DONE(Send("00A4000C", "3F00"));
        EXPECT_DONE(Raw("00440000"));
    }

    // Names the PIN by its path from 3F00 and carries the real command in object 8F, so the result
    // does not hang on which file is selected.
    std::string Verify(const std::string& id, std::string_view pin) {
        const std::string inner = "00200080 00" + Length16(Text(pin)) + Text(pin);
        return Send("80360000", "8B023F00 8B02" + id + Object("8F", inner));
    }

    sim::Card card;
};

}  // namespace valcora::test
