// What a piece of work costs: its traffic with the card, and CPU time outside the card.
#pragma once

#include <functional>

#include "sim/card/card.h"

namespace valcora::bench {

// Of the calling thread, so that other programs on the machine count as little as possible.
double CpuSeconds();

struct Cost {
    std::vector<sim::LogEntry> exchanges;
    std::size_t storeReads = 0;  // Commands that read an allocation file or an object file.
    // The library's, and the little that the stand-in host and reader take.
    double cpuSeconds = 0;

    // In both directions.
    std::size_t Bytes() const;
};

// A simulated card that keeps its own work out of the measurement. It must be used by one thread.
class MeteredCard final : public sim::SmartCard {
public:
    explicit MeteredCard(sim::Card card) : m_card(std::move(card)) {}

    Cost Measure(const std::function<void()>& work);

    const sim::Card& Card() const { return m_card; }

    sim::Bytes Atr() const override { return m_card.Atr(); }
    void Reset() override { m_card.Reset(); }
    void PowerOff() override { m_card.PowerOff(); }
    sim::Response Exchange(sim::ByteView command) override;

private:
    // The card's work while measuring. A count of instructions leaves out what runs in here.
    sim::Response CardWorkOutsideTheCount(sim::ByteView command);

    sim::Card m_card;
    Cost* m_cost = nullptr;  // While measuring.
};

}  // namespace valcora::bench
