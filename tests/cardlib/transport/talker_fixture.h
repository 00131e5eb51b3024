/*
 * Puts a talker in front of a simulated reader whose card replays queued replies and records the
 * commands it receives. A test queues replies with Script, sends a command, and compares the
 * reply's text and Sent with what it expects. TalkerFixture connects on construction, and
 * SwitchToT0 moves the same talker to the other protocol.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardlib/transport/pcsc_talker.h"
#include "sim/reader/reader.h"
#include "sim/reader/scripted_card.h"
#include "tests/support/expect_talker.h"
#include "tests/support/hex.h"

namespace valcora::test {

namespace pcsc = platform::pcsc;
using sim::Call;
using Texts = std::vector<std::string>;

// Error is compared as text, so a misspelt name compiles and fails only when the test runs.
#define EXPECT_TALKER_ERROR(statement, Error) \
    EXPECT_EQ(TalkerErrorOf([&] { statement; }), #Error) << #statement

// The reply in hexadecimal, or "failed".
inline std::string Exchange(TirelLib::IApduTalker& talker, Bytes command, u32 capacity = 600) {
    Bytes reply(capacity);
    // capacity goes in as the room in reply and comes back as the number of bytes received.
    if (talker.Transmit(command.data(), LengthOf(command), reply.data(), &capacity, nullptr, nullptr) != 0) {
        return "failed";
    }
    return ToHex(ByteView{reply}.first(capacity));
}

// A scripted card in a reader.
class ReaderFixture : public testing::Test {
protected:
    void Open(PcscTalker& talker) const {
        talker.SetReaderName(reader.Name().c_str());
        talker.Connect(TirelLib::kProtocolT0 | TirelLib::kProtocolT1, true, true);
    }

    // Forgets what the card was sent, and queues its next replies.
    void Script(const Texts& replies) {
        card.Clear();
        for (const std::string& reply : replies) {
            card.Answer(Hex(reply));
        }
    }

    Texts Sent() const {
        Texts commands;
        for (const Bytes& command : card.Commands()) {
            commands.push_back(ToHex(command));
        }
        return commands;
    }

    // Declared before the reader, which is built on it and is therefore destroyed first.
    sim::ScriptedCard card;
    sim::Reader reader{card};
};

// With a talker that is connected by T=1.
class TalkerFixture : public ReaderFixture {
protected:
    TalkerFixture() { Open(talker); }

    void SwitchToT0() {
        // The reader must be on T=0 first, since the reconnection asks for that protocol alone.
        reader.SetProtocol(pcsc::kProtocolT0);
        talker.Reconnect(TirelLib::kProtocolT0, true);
    }

    std::string Send(std::string_view command, u32 capacity = 600) {
        return Exchange(talker, Hex(command), capacity);
    }

    // Empties the talker's own trace.
    std::string TakeTrace() {
        u32 length = 0;
        // This call passes no buffer and yields the size for the string; the next one fills it.
        std::string trace(talker.GetLogContents(nullptr, &length), '\0');
        talker.GetLogContents(reinterpret_cast<u8*>(trace.data()), &length);
        return trace;
    }

    PcscTalker talker{false};
};

}  // namespace valcora::test
