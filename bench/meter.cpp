#include "bench/meter.h"

#include <algorithm>
#include <ctime>

#include "core/error_handling.h"

namespace valcora::bench {
namespace {

// Errs on the safe side: any READ BINARY counts, plain or by path, unless it names the counters' folder.
bool ReadsStore(sim::ByteView command) {
    constexpr std::string_view kCounterFolder = "QENCARDMOD";
    const bool reads = sim::StartsWith({0x00, 0xB0})(command) || sim::StartsWith({0x80, 0x30, 0xB0})(command);
    return reads && std::search(command.begin(), command.end(), kCounterFolder.begin(),
                                kCounterFolder.end()) == command.end();
}

// Reading the clock is a system call, and every interval holds one reading's worth of it. The least that was
// seen, so that too much is never taken off.
double SecondsPerReading() {
    constexpr int kSamples = 1000;
    double least = 1;
    for (int sample = 0; sample < kSamples; ++sample) {
        const double first = CpuSeconds();
        least = std::min(least, CpuSeconds() - first);
    }
    return least;
}

}  // namespace

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t Cost::Bytes() const {
    std::size_t bytes = 0;
    for (const sim::LogEntry& exchange : exchanges) {
        bytes += exchange.command.size() + exchange.response.reply.size();
    }
    return bytes;
}

Cost MeteredCard::Measure(const std::function<void()>& work) {
    static const double secondsPerReading = SecondsPerReading();
    Cost cost;
    m_cost = &cost;
    const ScopeExit stop{[&] { m_cost = nullptr; }};
    cost.cpuSeconds -= CpuSeconds();
    work();
    cost.cpuSeconds += CpuSeconds();
    cost.cpuSeconds -= secondsPerReading * static_cast<double>(cost.exchanges.size() + 1);
    return cost;
}

sim::Response MeteredCard::Exchange(sim::ByteView command) {
    const double start = CpuSeconds();
    sim::Response response = m_cost != nullptr ? CardWorkOutsideTheCount(command) : m_card.Exchange(command);
    if (m_cost != nullptr) {
        m_cost->exchanges.push_back(m_card.Log().back());
        m_cost->storeReads += ReadsStore(command) ? 1 : 0;
    }
    m_card.ClearLog();
    if (m_cost != nullptr) {
        m_cost->cpuSeconds -= CpuSeconds() - start;
    }
    return response;
}

[[gnu::noinline]] sim::Response MeteredCard::CardWorkOutsideTheCount(sim::ByteView command) {
    return m_card.Exchange(command);
}

}  // namespace valcora::bench
