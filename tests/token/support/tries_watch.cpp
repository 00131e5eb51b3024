/*
 * Keeps a list of the commands that lowered a key's try counter. Before takes a snapshot of the
 * counters under the MF, and After compares the card with it and appends an entry for each key
 * that now has fewer tries. SpentOn and Describe read only that list, so a refill does not change
 * what they report.
 */
#include "tests/token/support/tries_watch.h"

#include <iterator>

#include "tests/support/hex.h"

namespace valcora::test {
namespace {

constexpr std::size_t kHeaderSize = 4;

// High byte first on any host: 0x6F00 gives the bytes 6F, 00.
std::string HexOf(u16 value) {
    const u8 bytes[] = {static_cast<u8>(value >> 8), static_cast<u8>(value)};
    return ToHex(bytes);
}

}  // namespace

TriesWatch::TriesWatch(sim::Card& card) : m_card(card) {
    m_card.Watch(this);
}

TriesWatch::~TriesWatch() {
    // Uses the card, which must therefore outlive the watch.
    m_card.Watch(nullptr);
}

int TriesWatch::SpentOn(u16 key) const {
    int spent = 0;
    for (const Spent& spend : m_spends) {
        if (spend.key == key) {
            // Entries hold only drops: 3 to 2, a refill, then 3 to 2 again adds up to 2.
            spent += spend.before - spend.after;
        }
    }
    return spent;
}

std::string TriesWatch::Describe(std::size_t from) const {
    std::string text;
    for (std::size_t i = from; i < m_spends.size(); ++i) {
        const Spent& spend = m_spends[i];
        text += "key " + HexOf(spend.key) + " went from " + std::to_string(spend.before) + " to " +
                std::to_string(spend.after) + " tries at command " + std::to_string(spend.command) + ", " +
                ToHex(spend.header) + ", which " +
                (spend.status != 0 ? "answered " + HexOf(spend.status) : std::string{"had no reply"}) + "\n";
    }
    return text;
}

// Only keys with a counter. A key that is made anew, or given another limit, starts a counter of its own.
void TriesWatch::Before(const sim::Card& card, sim::ByteView) {
    m_before.clear();
    for (const sim::File& child : card.Mf().children) {
        if (child.kind == sim::FileKind::Key && child.key.tryLimit != 0) {
            m_before[child.id] = {child.key.triesLeft, child.key.tryLimit};
        }
    }
}

void TriesWatch::After(const sim::Card& card, const sim::LogEntry& entry) {
    for (const auto& [id, counter] : m_before) {
        // Looked up anew, since the command may have removed the key.
        const sim::File* key = card.Mf().Child(id);
        if (key != nullptr && key->kind == sim::FileKind::Key && key->key.tryLimit == counter.limit &&
            key->key.triesLeft < counter.tries) {
            // A command shorter than four bytes is copied whole, not read past its end.
            const std::size_t header = std::min(entry.command.size(), kHeaderSize);
            m_spends.push_back(
                {m_commands, id, counter.tries, key->key.triesLeft,
                 sim::Bytes(entry.command.begin(),
                            std::next(entry.command.begin(), static_cast<std::ptrdiff_t>(header))),
                 entry.Status()});
        }
    }
    // Commands that spend nothing count too.
    ++m_commands;
}

}  // namespace valcora::test
