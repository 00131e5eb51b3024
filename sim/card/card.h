// The simulated Valcora card: a strict model with a command log and injectable faults.
// docs/simulated-card.md says how it behaves and which of that is assumed.
#pragma once

#include <functional>

#include "sim/card/smart_card.h"
#include "sim/card/state.h"

namespace valcora::sim {

// What happens to one command instead of an ordinary exchange.
struct Fault {
    Outcome outcome = Outcome::Failed;
    bool commandRuns = false;
    Bytes reply;  // For Outcome::Answered.

    static Fault FailBefore() { return {Outcome::Failed, false, {}}; }
    static Fault FailAfter() { return {Outcome::Failed, true, {}}; }
    static Fault PullBefore() { return {Outcome::Pulled, false, {}}; }
    static Fault PullAfter() { return {Outcome::Pulled, true, {}}; }
    static Fault ResetBefore() { return {Outcome::Reset, false, {}}; }
    static Fault ResetAfter() { return {Outcome::Reset, true, {}}; }
    // The command does not run, and these bytes are the whole reply.
    static Fault Reply(Bytes bytes) { return {Outcome::Answered, false, std::move(bytes)}; }
    static Fault Status(u16 word) { return Reply({static_cast<u8>(word >> 8), static_cast<u8>(word)}); }
};

struct LogEntry {
    Bytes command;
    Response response;

    // The status word of the reply; 0 if it has none.
    u16 Status() const;
};

class Card;

// Sees the card before and after every command that it is sent, faults included: a test's view of each step,
// such as a try that a command spends and a later one wins back.
class CommandWatcher {
public:
    virtual ~CommandWatcher() = default;
    virtual void Before(const Card& card, ByteView command) = 0;
    virtual void After(const Card& card, const LogEntry& entry) = 0;
};

// A copy is a snapshot: it has the state, the log and the pending faults, and shares nothing.
class Card final : public SmartCard {
public:
    using CommandFilter = std::function<bool(ByteView command)>;

    // A card as it leaves the factory.
    explicit Card(const CardSettings& settings = {});
    explicit Card(Profile profile) : Card(CardSettings{.profile = profile}) {}

    // What survives the loss of power. Loading throws std::runtime_error on anything but a saved card, and
    // SaveToFile replaces the file in one step, so other processes may be loading it.
    Bytes Save() const;
    void SaveToFile(const std::string& path) const;
    static Card Load(ByteView saved);
    static Card LoadFromFile(const std::string& path);

    Bytes Atr() const override;
    void Reset() override;
    void PowerOff() override;
    Response Exchange(ByteView command) override;

    // From now on the card also takes protected commands, as a host sends them after it was given the same
    // 32 key bytes, start value and choice of rolling keys.
    void SetSecureMessaging(ByteView keys, u32 startValue, bool rolling);

    // Inspection, past all access rules. Through the non-const forms a test can damage or prepare the card.
    // `df` is a DF's name, empty for the MF. The pointers are null for a missing file and last until the next
    // command.
    CardState& State() { return m_state; }
    const CardState& State() const { return m_state; }
    File& Mf() { return m_state.storage.mf; }
    const File& Mf() const { return m_state.storage.mf; }
    File* FindDf(std::string_view df) { return Mf().FindDf(df); }
    const File* FindDf(std::string_view df) const { return Mf().FindDf(df); }
    File* Find(std::string_view df, u16 id);
    const File* Find(std::string_view df, u16 id) const;
    u32 FreeMemory() const;

    // Keys of the MF. TriesLeft throws std::out_of_range if there is no such key.
    bool IsVerified(u16 keyId) const;
    std::vector<u16> VerifiedKeys() const;  // Ascending.
    int TriesLeft(u16 keyId) const;

    // Whether the card's rules would let a command do `operation`, a mode byte of its rules, to the file `id`
    // of the DF `df`, or to that DF itself without an id, while just these keys of the MF are verified and
    // without secure messaging. A deletion asks the parent too, as DELETE FILE does. The answer comes from
    // the check that every command makes, and changes nothing. A missing file is allowed nothing.
    bool Allows(std::string_view df, std::optional<u16> id, u8 operation,
                const std::vector<u16>& verifiedKeys) const;

    // Every exchange since the log was last cleared.
    const std::vector<LogEntry>& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }

    // Each fault strikes once, after letting `skip` commands (that pass the filter) through: 0 is the next.
    void InjectFault(std::size_t skip, Fault fault);
    void InjectFault(CommandFilter filter, Fault fault, std::size_t skip = 0);
    // True while an injected fault has not struck: a sweep has then gone past the operation's last command.
    bool FaultPending() const { return !m_faults.empty(); }
    void ClearFaults() { m_faults.clear(); }

    // One watcher at a time, or none for null. The card does not own it. A copy of the card has no watcher,
    // and a card that is assigned another's state keeps its own.
    void Watch(CommandWatcher* watcher) { m_watcher.watcher = watcher; }

private:
    // Copies nothing, so that a copy of the card has no watcher and a card assigned another's keeps its own.
    struct WatcherSlot {
        WatcherSlot() = default;
        WatcherSlot(const WatcherSlot&) {}
        // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): assigning takes nothing, from itself neither.
        WatcherSlot& operator=(const WatcherSlot&) { return *this; }
        ~WatcherSlot() = default;

        CommandWatcher* watcher = nullptr;
    };

    struct PendingFault {
        CommandFilter filter;
        std::size_t skip;
        Fault fault;
    };

    std::optional<Fault> TakeFault(ByteView command);
    Response Suffer(const Fault& fault, ByteView command);

    CardState m_state;
    std::vector<LogEntry> m_log;
    std::vector<PendingFault> m_faults;
    WatcherSlot m_watcher;
};

// A filter for commands that begin with these bytes.
Card::CommandFilter StartsWith(Bytes prefix);

}  // namespace valcora::sim
