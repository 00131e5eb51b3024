#include "sim/reader/bay.h"

#include <algorithm>

namespace valcora::sim {

void Bay::Insert(SmartCard& card) {
    Remove();
    m_card = &card;
    ++m_events;
}

void Bay::Remove() {
    if (m_card == nullptr) {
        return;
    }
    m_card->PowerOff();
    m_card = nullptr;
    ++m_events;
    m_depth = 0;
    Warn(pcsc::kCardWasRemoved, 0);
}

bool Bay::Blocks(const Message& request) const {
    const bool sparesCard = request.call == Call::EndTransaction ||
                            (request.call == Call::Disconnect && request.disposition == pcsc::kLeaveCard);
    return m_depth > 0 && m_holder != request.handle && !sparesCard;
}

Message Bay::State() const {
    const u32 events = u32{m_events} << 16;
    if (m_card == nullptr) {
        return {{.state = events | pcsc::kStateEmpty}};
    }
    return {{.state = events | pcsc::kStatePresent}, {}, m_card->Atr()};
}

Message Bay::Connect(const Message& request, pcsc::CardHandle handle) {
    if (const pcsc::Result refusal = Admit(request, handle); refusal != pcsc::kSuccess) {
        return Failure(refusal);
    }
    m_connections[handle] = {request.handle, request.shareMode == pcsc::kShareExclusive};
    return {{.handle = handle, .protocol = m_protocol}};
}

Message Bay::Serve(const Message& request) {
    const pcsc::Result warning = m_connections.at(request.handle).warning;
    switch (request.call) {
        case Call::Reconnect:
            return Reconnect(request);
        case Call::Disconnect:
            return Disconnect(request.handle, request.disposition);
        case Call::BeginTransaction:
            return BeginTransaction(request.handle);
        case Call::EndTransaction:
            return EndTransaction(request.handle, request.disposition);
        case Call::Transmit:
            return warning == pcsc::kSuccess ? Transmit(request) : Failure(warning);
        default:
            return warning == pcsc::kSuccess ? Message{{.protocol = m_protocol}, {}, m_card->Atr()}
                                             : Failure(warning);
    }
}

// Like the real services, this leaves no half-finished transaction's verified keys to the next program.
void Bay::DropContext(pcsc::Context context) {
    if (m_depth > 0 && m_connections.at(m_holder).context == context) {
        m_depth = 0;
        ResetCard();
    }
    std::erase_if(m_connections, [&](const auto& entry) { return entry.second.context == context; });
}

pcsc::Result Bay::Admit(const Message& request, pcsc::CardHandle handle) const {
    if (m_card == nullptr) {
        return pcsc::kNoCard;
    }
    const bool conflict = std::ranges::any_of(m_connections, [&](const auto& other) {
        return other.first != handle && other.second.warning != pcsc::kCardWasRemoved &&
               (other.second.exclusive || request.shareMode == pcsc::kShareExclusive);
    });
    if (conflict) {
        return pcsc::kSharingViolation;
    }
    return (request.protocol & m_protocol) != 0 ? pcsc::kSuccess : pcsc::kProtocolMismatch;
}

Message Bay::Reconnect(const Message& request) {
    if (const pcsc::Result refusal = Admit(request, request.handle); refusal != pcsc::kSuccess) {
        return Failure(refusal);
    }
    Connection& connection = m_connections.at(request.handle);
    connection.exclusive = request.shareMode == pcsc::kShareExclusive;
    connection.warning = pcsc::kSuccess;
    Dispose(request.disposition, request.handle);
    return {{.protocol = m_protocol}};
}

Message Bay::Disconnect(pcsc::CardHandle handle, u32 disposition) {
    const bool removed = m_connections.at(handle).warning == pcsc::kCardWasRemoved;
    if (IsHeldBy(handle)) {
        m_depth = 0;
        ++m_releases;
    }
    m_connections.erase(handle);
    if (removed) {
        return Failure(pcsc::kCardWasRemoved);
    }
    Dispose(disposition, handle);
    return {};
}

Message Bay::BeginTransaction(pcsc::CardHandle handle) {
    const pcsc::Result warning = m_connections.at(handle).warning;
    const bool deferred = warning == pcsc::kCardWasReset && m_resetReport == ResetReport::AtStatus;
    if (warning != pcsc::kSuccess && !deferred) {
        return Failure(warning);
    }
    m_holder = handle;
    ++m_depth;
    return {};
}

Message Bay::EndTransaction(pcsc::CardHandle handle, u32 disposition) {
    if (m_connections.at(handle).warning == pcsc::kCardWasRemoved) {
        return Failure(pcsc::kCardWasRemoved);
    }
    if (!IsHeldBy(handle)) {
        return Failure(pcsc::kNotTransacted);
    }
    m_depth = m_nesting == Nesting::Counted ? m_depth - 1 : 0;
    if (m_depth == 0) {
        ++m_releases;
    }
    Dispose(disposition, handle);
    return {};
}

Message Bay::Transmit(const Message& request) {
    if ((request.protocol == pcsc::kProtocolT0) != (m_protocol == pcsc::kProtocolT0)) {
        return Failure(pcsc::kProtocolMismatch);
    }
    Response response = m_card->Exchange(request.data);
    switch (response.outcome) {
        case Outcome::Failed:
            return Failure(kCommunicationError);
        case Outcome::Pulled:
            Remove();
            return Failure(pcsc::kCardWasRemoved);
        case Outcome::Reset:
            Warn(pcsc::kCardWasReset, 0);
            return Failure(pcsc::kCardWasReset);
        case Outcome::Answered:
            break;
    }
    if (response.reply.size() > request.capacity) {
        return Failure(pcsc::kInsufficientBuffer);
    }
    return {{}, {}, std::move(response.reply)};
}

void Bay::Dispose(u32 disposition, pcsc::CardHandle by) {
    if (m_card == nullptr || disposition == pcsc::kLeaveCard) {
        return;
    }
    if (disposition == pcsc::kResetCard) {
        m_card->Reset();
    } else {
        m_card->PowerOff();
    }
    Warn(pcsc::kCardWasReset, by);
}

// A removal outranks a later reset of whatever card is in the reader by then.
void Bay::Warn(pcsc::Result warning, pcsc::CardHandle except) {
    for (auto& [handle, connection] : m_connections) {
        if (handle != except && connection.warning != pcsc::kCardWasRemoved) {
            connection.warning = warning;
        }
    }
}

}  // namespace valcora::sim
