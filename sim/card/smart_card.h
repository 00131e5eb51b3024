// What a reader needs of the card in its slot.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace valcora::sim {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using Bytes = std::vector<u8>;
using ByteView = std::span<const u8>;

// How an exchange ended. Whether the command ran before a mishap is the card's secret, as in real life.
enum class Outcome : u8 {
    Answered,
    Failed,  // The exchange broke down; the card is still in the reader and keeps its state.
    Pulled,  // The card has left the reader and lost power.
    Reset,   // The card was reset in the reader.
};

struct Response {
    Outcome outcome = Outcome::Answered;
    Bytes reply;  // Data and status word; empty unless answered.
};

// Not synchronised: the reader serialises its calls.
class SmartCard {
public:
    virtual ~SmartCard() = default;

    virtual Bytes Atr() const = 0;
    // Forgets the selection, the challenge and the verified keys.
    virtual void Reset() = 0;
    // As Reset, and forgets the tickets too. The next command finds the card powered again.
    virtual void PowerOff() = 0;
    virtual Response Exchange(ByteView command) = 0;

protected:
    SmartCard() = default;
    SmartCard(const SmartCard&) = default;
    SmartCard& operator=(const SmartCard&) = default;
};

}  // namespace valcora::sim
