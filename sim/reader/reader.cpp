#include "sim/reader/reader.h"

#include <stdexcept>

#include "sim/reader/service.h"

namespace valcora::sim {

Reader::Reader(std::string name) : m_service(Service::Instance()), m_name(std::move(name)) {
    m_service.Update([&] {
        const auto [entry, isNew] = m_service.m_bays.try_emplace(m_name);
        if (!isNew) {
            throw std::invalid_argument("there already is a reader " + m_name);
        }
        m_bay = &entry->second;
    });
}

Reader::~Reader() {
    m_service.Update([&] {
        m_service.m_bays.erase(m_name);
        if (m_service.m_bays.empty()) {
            m_service.m_running = true;
            m_service.m_injections.clear();
            m_service.m_callCounts.clear();
            m_service.m_lastCalls.clear();
        }
    });
}

void Reader::Insert(SmartCard& card) {
    m_service.Update([&] { m_bay->Insert(card); });
}

void Reader::Remove() {
    m_service.Update([&] { m_bay->Remove(); });
}

CardLock Reader::Lock() const {
    return CardLock{m_service.m_mutex};
}

void Reader::ResetCard() {
    m_service.Update([&] { m_bay->ResetCard(); });
}

void Reader::SetResetReport(ResetReport report) {
    m_service.Update([&] { m_bay->SetResetReport(report); });
}

void Reader::SetNesting(Nesting nesting) {
    m_service.Update([&] { m_bay->SetNesting(nesting); });
}

void Reader::SetProtocol(u32 protocol) {
    m_service.Update([&] { m_bay->SetProtocol(protocol); });
}

u32 Reader::TransactionDepth() const {
    const CardLock lock = Lock();
    return m_bay->TransactionDepth();
}

std::size_t Reader::Releases() const {
    const CardLock lock = Lock();
    return m_bay->Releases();
}

std::size_t Reader::ConnectionCount() const {
    const CardLock lock = Lock();
    return m_bay->ConnectionCount();
}

void Reader::InjectResult(Call call, pcsc::Result result, std::size_t skip) {
    m_service.Update([&] { m_service.m_injections.push_back({call, result, skip}); });
}

void Reader::StopService() {
    m_service.Update([&] {
        m_service.m_running = false;
        while (!m_service.m_contexts.empty()) {
            m_service.DropContext(*m_service.m_contexts.begin());
        }
    });
}

void Reader::StartService() {
    m_service.Update([&] { m_service.m_running = true; });
}

std::size_t Reader::ContextCount() const {
    const CardLock lock = Lock();
    return m_service.m_contexts.size();
}

std::size_t Reader::WaitingCalls() const {
    const CardLock lock = Lock();
    return m_service.m_waitingCalls;
}

std::size_t Reader::CallCount(Call call) const {
    const CardLock lock = Lock();
    return m_service.m_callCounts[call];
}

Numbers Reader::LastCall(Call call) const {
    const CardLock lock = Lock();
    return m_service.m_lastCalls.at(call);
}

}  // namespace valcora::sim
