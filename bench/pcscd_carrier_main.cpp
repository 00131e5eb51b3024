// Times a real pcscd as it carries commands to a card that answers at once.
//
// Reads a round as lines of hexadecimal digits, each command followed by its reply, up to an empty line.
// Prints the nanoseconds that the exchanges took, and waits for the next round.
#include <chrono>
#include <stdexcept>

#include "platform/pcsc.h"
#include "sim/reader/scripted_card.h"
#include "sim/reader/slot.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"

namespace {

using namespace valcora;
namespace pcsc = platform::pcsc;

void Check(pcsc::Result result) {
    if (result != pcsc::kSuccess) {
        throw std::runtime_error{"pcscd refused a call: " + std::to_string(result)};
    }
}

// Gives the commands, and has the card ready with their replies.
std::vector<Bytes> HearRound(sim::ScriptedCard& card, const sim::Slot& slot) {
    std::vector<Bytes> commands;
    for (std::string line = test::HearParent(); !line.empty(); line = test::HearParent()) {
        commands.push_back(test::Hex(line));
        const sim::CardLock lock = slot.Lock();
        card.Answer(test::Hex(test::HearParent()));
    }
    return commands;
}

std::chrono::nanoseconds Carry(pcsc::CardHandle connection, const std::vector<Bytes>& commands) {
    const pcsc::ProtocolHeader header{pcsc::kProtocolT1};
    std::array<u8, 2048> reply{};
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& command : commands) {
        u32 length = reply.size();
        Check(pcsc::Transmit(connection, &header, command.data(), LengthOf(command), nullptr, reply.data(),
                             &length));
    }
    return std::chrono::steady_clock::now() - start;
}

}  // namespace

int main() {
    sim::ScriptedCard card;
    const std::unique_ptr<sim::Slot> slot = sim::OpenSlot();
    slot->Insert(card);

    pcsc::Context context = 0;
    pcsc::CardHandle connection = 0;
    u32 protocol = 0;
    Check(pcsc::EstablishContext(pcsc::kScopeUser, nullptr, nullptr, &context));
    Check(pcsc::Connect(context, slot->Name().c_str(), pcsc::kShareShared, pcsc::kProtocolT1, &connection,
                        &protocol));
    for (auto commands = HearRound(card, *slot); !commands.empty(); commands = HearRound(card, *slot)) {
        test::TellParent(std::to_string(Carry(connection, commands).count()));
    }
    Check(pcsc::ReleaseContext(context));
}
