// The stand-in for the PC/SC service: contexts, the list of readers, and all waiting. Tests use it through
// Reader.
#pragma once

#include <condition_variable>
#include <functional>
#include <optional>
#include <set>

#include "sim/reader/bay.h"
#include "sim/reader/slot.h"

namespace valcora::sim {

class Service {
public:
    // Asked now and then during a wait, which ends when the answer is true.
    using CallerIsGone = std::function<bool()>;

    static Service& Instance();

    Message Serve(const Message& request, const CallerIsGone& callerIsGone = {});
    // For a program that ended without releasing its context.
    void DropContext(pcsc::Context context);

private:
    friend class Reader;

    struct Injection {
        Call call;
        pcsc::Result result;
        std::size_t skip;
    };

    Service() = default;

    // Makes a change under the lock, and lets every waiting call look again.
    template <class Change>
    void Update(Change&& change) {
        const CardLock lock{m_mutex};
        change();
        m_changed.notify_all();
    }

    std::optional<pcsc::Result> TakeInjection(Call call);
    // Nothing while the call has to wait.
    std::optional<Message> Attempt(const Message& request, bool timedOut);
    std::optional<Message> AttemptOnContext(const Message& request, bool timedOut);
    std::optional<Message> AttemptOnCard(const Message& request);
    Message ListReaders() const;

    std::recursive_mutex m_mutex;
    std::condition_variable_any m_changed;
    std::map<std::string, Bay> m_bays;
    std::set<pcsc::Context> m_contexts;
    u64 m_lastHandle = 0x1000;
    bool m_running = true;
    std::size_t m_waitingCalls = 0;
    std::vector<Injection> m_injections;
    std::map<Call, std::size_t> m_callCounts;
    std::map<Call, Numbers> m_lastCalls;
};

}  // namespace valcora::sim
