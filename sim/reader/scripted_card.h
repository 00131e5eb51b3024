// A card that knows nothing: it answers as it was told to, and records what it was sent.
#pragma once

#include <deque>
#include <functional>

#include "sim/card/smart_card.h"

namespace valcora::sim {

class ScriptedCard final : public SmartCard {
public:
    using Responder = std::function<Bytes(ByteView command)>;

    // Queues the whole reply, status word included, or a mishap for one command.
    void Answer(Bytes reply) { m_script.push_back({Outcome::Answered, std::move(reply)}); }
    void Suffer(Outcome outcome) { m_script.push_back({outcome, {}}); }
    // Answers whenever the queue is empty. Without one, that answer is 90 00.
    void SetResponder(Responder responder) { m_responder = std::move(responder); }
    // The ATR is that of a Valcora card at first.
    void SetAtr(Bytes atr) { m_atr = std::move(atr); }

    const std::vector<Bytes>& Commands() const { return m_commands; }
    // Forgets the commands and the queue.
    void Clear();
    std::size_t ResetCount() const { return m_resets; }
    std::size_t PowerOffCount() const { return m_powerOffs; }

    Bytes Atr() const override { return m_atr; }
    void Reset() override { ++m_resets; }
    void PowerOff() override { ++m_powerOffs; }
    Response Exchange(ByteView command) override;

private:
    Bytes m_atr = {0x3B, 0xD6, 0x18, 0x00, 0x81, 0xB1, 0x80, 0x7D, 0x1F,
                   0x03, 0x80, 0x51, 0x00, 0x61, 0x10, 0x30, 0x8F};
    std::deque<Response> m_script;
    Responder m_responder;
    std::vector<Bytes> m_commands;
    std::size_t m_resets = 0;
    std::size_t m_powerOffs = 0;
};

}  // namespace valcora::sim
