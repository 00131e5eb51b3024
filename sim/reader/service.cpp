#include "sim/reader/service.h"

#include <algorithm>
#include <chrono>

namespace valcora::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kCallerCheckInterval{50};

Clock::time_point DeadlineOf(const Message& request) {
    if (request.call != Call::GetStatusChange || request.timeoutMs == pcsc::kInfinite) {
        return Clock::time_point::max();
    }
    return Clock::now() + std::chrono::milliseconds{request.timeoutMs};
}

std::optional<Message> StatusChange(const Bay& bay, u32 knownState, bool timedOut) {
    constexpr u32 kCompared = pcsc::kStateEventCountMask | pcsc::kStateEmpty | pcsc::kStatePresent;
    Message answer = bay.State();
    if ((knownState & kCompared) != answer.state) {
        answer.state |= pcsc::kStateChanged;
    } else if (timedOut) {
        answer.result = pcsc::kTimeout;
    } else {
        return std::nullopt;
    }
    return answer;
}

}  // namespace

// Never destroyed: the library may release its contexts while the process exits.
Service& Service::Instance() {
    static auto* const service = new Service;
    return *service;
}

Message Service::Serve(const Message& request, const CallerIsGone& callerIsGone) {
    CardLock lock{m_mutex};
    ++m_callCounts[request.call];
    m_lastCalls[request.call] = static_cast<const Numbers&>(request);
    if (const auto injected = TakeInjection(request.call)) {
        return Failure(*injected);
    }
    if (!m_running) {
        return Failure(pcsc::kNoService);
    }
    const Clock::time_point deadline = DeadlineOf(request);
    while (true) {
        if (auto answer = Attempt(request, Clock::now() >= deadline)) {
            // An ordinary exchange ends nobody's wait, and there are too many to wake the waiting for each.
            if (request.call != Call::Transmit || answer->result != pcsc::kSuccess) {
                m_changed.notify_all();
            }
            return std::move(*answer);
        }
        ++m_waitingCalls;
        m_changed.wait_until(lock, std::min(deadline, Clock::now() + kCallerCheckInterval));
        --m_waitingCalls;
        if (!m_running || (callerIsGone && callerIsGone())) {
            return Failure(pcsc::kServiceStopped);
        }
    }
}

void Service::DropContext(pcsc::Context context) {
    Update([&] {
        m_contexts.erase(context);
        for (auto& [name, bay] : m_bays) {
            bay.DropContext(context);
        }
    });
}

// Every injection for this call counts it, so two with the skips 0 and 1 strike one after the other.
std::optional<pcsc::Result> Service::TakeInjection(Call call) {
    std::optional<pcsc::Result> result;
    const auto due = std::ranges::find_if(m_injections, [&](const Injection& injection) {
        return injection.call == call && injection.skip == 0;
    });
    if (due != m_injections.end()) {
        result = due->result;
        m_injections.erase(due);
    }
    for (Injection& injection : m_injections) {
        if (injection.call == call && injection.skip > 0) {
            --injection.skip;
        }
    }
    return result;
}

std::optional<Message> Service::Attempt(const Message& request, bool timedOut) {
    switch (request.call) {
        case Call::EstablishContext:
            m_contexts.insert(++m_lastHandle);
            return Message{{.handle = m_lastHandle}};
        case Call::ReleaseContext:
        case Call::ListReaders:
        case Call::FreeMemory:
        case Call::GetStatusChange:
        case Call::Connect:
            return AttemptOnContext(request, timedOut);
        default:
            return AttemptOnCard(request);
    }
}

std::optional<Message> Service::AttemptOnContext(const Message& request, bool timedOut) {
    if (!m_contexts.contains(request.handle)) {
        return Failure(pcsc::kInvalidHandle);
    }
    switch (request.call) {
        case Call::ReleaseContext:
            DropContext(request.handle);
            return Message{};
        case Call::ListReaders:
            return ListReaders();
        case Call::FreeMemory:
            return Message{};
        default:
            break;
    }
    const auto found = m_bays.find(request.reader);
    if (found == m_bays.end()) {
        return Failure(pcsc::kUnknownReader);
    }
    Bay& bay = found->second;
    if (request.call == Call::GetStatusChange) {
        return StatusChange(bay, request.state, timedOut);
    }
    if (bay.Blocks(request)) {
        return std::nullopt;
    }
    return bay.Connect(request, ++m_lastHandle);
}

std::optional<Message> Service::AttemptOnCard(const Message& request) {
    for (auto& [name, bay] : m_bays) {
        if (!bay.Has(request.handle)) {
            continue;
        }
        if (bay.Blocks(request)) {
            return std::nullopt;
        }
        Message answer = bay.Serve(request);
        answer.reader = name;
        return answer;
    }
    return Failure(pcsc::kInvalidHandle);
}

Message Service::ListReaders() const {
    if (m_bays.empty()) {
        return Failure(pcsc::kNoReadersAvailable);
    }
    Message answer;
    for (const auto& [name, bay] : m_bays) {
        answer.reader += name + '\0';
    }
    return answer;
}

}  // namespace valcora::sim
