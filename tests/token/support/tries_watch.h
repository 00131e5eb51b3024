// The tries of the card's keys, watched at every command: a try that one command spends shows even when a
// later good verification fills the counter up again.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/card/card.h"
#include "valcora/types.h"

namespace valcora::test {

class TriesWatch final : public sim::CommandWatcher {
public:
    // A key of the MF that lost tries at one command.
    struct Spent {
        std::size_t command;  // Counted from 0 since the watch began, whatever clears the card's log.
        u16 key;
        int before;
        int after;
        sim::Bytes header;  // The command's first four bytes: no PIN.
        u16 status;         // Of the reply; 0 if none came.
    };

    // Watches from now until it ends.
    explicit TriesWatch(sim::Card& card);
    ~TriesWatch() override;
    TriesWatch(const TriesWatch&) = delete;
    TriesWatch& operator=(const TriesWatch&) = delete;

    const std::vector<Spent>& Spends() const { return m_spends; }
    // All that the key has lost, however much of it came back.
    int SpentOn(u16 key) const;
    // One line for each spend since the first `from`.
    std::string Describe(std::size_t from = 0) const;

    void Before(const sim::Card& card, sim::ByteView command) override;
    void After(const sim::Card& card, const sim::LogEntry& entry) override;

private:
    struct Counter {
        int tries;
        int limit;
    };

    sim::Card& m_card;
    std::map<u16, Counter> m_before;
    std::size_t m_commands = 0;
    std::vector<Spent> m_spends;
};

}  // namespace valcora::test
