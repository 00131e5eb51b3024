/*
 * Runs commands against a simulated card, strikes chosen ones with faults, and answers questions
 * about the card's state. Exchange is the path of a command: the watcher, then either a due fault
 * or os::Execute on m_state, then the log, then the watcher again. A reset clears the session, a
 * power-off the tickets too, and the files outlive both. Inspection reads m_state past the access
 * rules, while Allows runs the real check on a copy.
 */
#include "sim/card/card.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "sim/card/os/commands.h"
#include "sim/card/os/secure_messaging.h"

namespace valcora::sim {

u16 LogEntry::Status() const {
    return response.reply.size() >= 2 ? os::ToU16(ByteView(response.reply).last(2)) : 0;
}

Card::Card(const CardSettings& settings) : m_state{os::FactoryStorage(settings)} {}

Bytes Card::Atr() const {
    return m_state.storage.atr;
}

void Card::Reset() {
    m_state.session = {};
}

void Card::PowerOff() {
    Reset();
    m_state.tickets = {};
}

Response Card::Exchange(ByteView command) {
    if (m_watcher.watcher != nullptr) {
        m_watcher.watcher->Before(*this, command);
    }
    // Called once for each command, since it also counts down the skips of the waiting faults.
    const std::optional<Fault> fault = TakeFault(command);
    Response response =
        fault ? Suffer(*fault, command) : Response{Outcome::Answered, os::Execute(m_state, command)};
    // Logged before After is called, because the watcher is handed the log's own entry.
    m_log.push_back({os::ToBytes(command), response});
    if (m_watcher.watcher != nullptr) {
        m_watcher.watcher->After(*this, m_log.back());
    }
    return response;
}

void Card::SetSecureMessaging(ByteView keys, u32 startValue, bool rolling) {
    if (keys.size() != 2 * os::SecureMessaging::kKeySize) {
        throw std::invalid_argument("simulated card: secure messaging takes 32 key bytes");
    }
    m_state.channel = SecureChannel{os::ToBytes(keys), startValue, rolling};
}

const File* Card::Find(std::string_view df, u16 id) const {
    const File* folder = FindDf(df);
    return folder != nullptr ? folder->Child(id) : nullptr;
}

File* Card::Find(std::string_view df, u16 id) {
    return const_cast<File*>(std::as_const(*this).Find(df, id));
}

u32 Card::FreeMemory() const {
    return os::FreeMemory(m_state.storage);
}

bool Card::IsVerified(u16 keyId) const {
    // The empty DF name means the MF, so a verified key with the same id in another DF does not
    // count.
    return std::ranges::count(m_state.session.verified, KeyRef{{}, keyId}) != 0;
}

std::vector<u16> Card::VerifiedKeys() const {
    std::vector<u16> ids;
    for (const KeyRef& key : m_state.session.verified) {
        if (key.df.empty()) {
            ids.push_back(key.id);
        }
    }
    std::ranges::sort(ids);
    return ids;
}

int Card::TriesLeft(u16 keyId) const {
    const File* file = Mf().Child(keyId);
    if (file == nullptr || file->kind != FileKind::Key) {
        throw std::out_of_range("simulated card: no such key");
    }
    // 0 means blocked only for a key with a try limit; one without a counter can also read 0.
    return file->key.triesLeft;
}

bool Card::Allows(std::string_view df, std::optional<u16> id, u8 operation,
                  const std::vector<u16>& verifiedKeys) const {
    CardState state = m_state;
    state.session = {};
    for (const u16 key : verifiedKeys) {
        state.session.verified.push_back({{}, key});
    }
    os::Context card(state, false);
    try {
        File& folder = card.Df(std::string(df));
        File* file = id ? folder.Child(*id) : &folder;
        if (file == nullptr) {
            return false;
        }
        // The MF has no parent, so ParentOf refuses it and the answer for its deletion is false.
        if (operation == os::mode::kDelete) {
            card.Authorize(card.ParentOf(*file), os::mode::kDeleteChild);
        }
        card.Authorize(*file, operation);
        return true;
    } catch (const os::Refusal&) {
        return false;
    }
}

void Card::InjectFault(std::size_t skip, Fault fault) {
    InjectFault(StartsWith({}), std::move(fault), skip);
}

void Card::InjectFault(CommandFilter filter, Fault fault, std::size_t skip) {
    m_faults.push_back({std::move(filter), skip, std::move(fault)});
}

// Of two faults due at the same command, the later one waits for the next.
std::optional<Fault> Card::TakeFault(ByteView command) {
    auto due = m_faults.end();
    for (auto pending = m_faults.begin(); pending != m_faults.end(); ++pending) {
        if (!pending->filter(command)) {
            continue;
        }
        // The loop goes on after a fault is found due, so that the others still count this
        // command. With skips 0 and 1, the first fault strikes command 1 and the second command 2.
        if (pending->skip != 0) {
            --pending->skip;
        } else if (due == m_faults.end()) {
            due = pending;
        }
    }
    if (due == m_faults.end()) {
        return std::nullopt;
    }
    Fault fault = std::move(due->fault);
    m_faults.erase(due);
    return fault;
}

Response Card::Suffer(const Fault& fault, ByteView command) {
    // The command's own reply is dropped, but what it did to the files stays, even if the power
    // then goes.
    if (fault.commandRuns) {
        os::Execute(m_state, command);
    }
    if (fault.outcome == Outcome::Pulled) {
        PowerOff();
    } else if (fault.outcome == Outcome::Reset) {
        Reset();
    }
    return {fault.outcome, fault.reply};
}

Card::CommandFilter StartsWith(Bytes prefix) {
    return [prefix = std::move(prefix)](ByteView command) {
        // The size is tested first because first() must not reach past the end of a shorter
        // command.
        return command.size() >= prefix.size() && std::ranges::equal(command.first(prefix.size()), prefix);
    };
}

}  // namespace valcora::sim
