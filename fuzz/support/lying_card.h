// Stands in front of a simulated card and alters its replies.
#pragma once

#include "fuzz/support/script.h"

namespace valcora::fuzz {

class LyingCard final : public sim::SmartCard {
public:
    // Call it before the first command.
    void StandBefore(sim::SmartCard& honest) { m_honest = &honest; }

    // The lie is told after letting `place` replies through; a lie about data counts only replies with data.
    // By its `detail` it is told once, or from then on to every such command, or to every command of that
    // kind.
    void Plan(const Disturbance& lie) { m_lies.push_back({lie}); }

    Bytes Atr() const override { return m_honest->Atr(); }
    void Reset() override { m_honest->Reset(); }
    void PowerOff() override { m_honest->PowerOff(); }
    // Fails the run when the commands do not come to an end.
    sim::Response Exchange(ByteView command) override;

private:
    struct Lie {
        Disturbance plan;
        std::size_t passed = 0;
        std::optional<Bytes> firstCommand;  // That it was told to.

        bool IsDue(ByteView command, bool replyHasData);
    };

    sim::SmartCard* m_honest = nullptr;
    std::vector<Lie> m_lies;
    std::size_t m_commands = 0;
};

}  // namespace valcora::fuzz
