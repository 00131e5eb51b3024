#include "sim/reader/scripted_card.h"

namespace valcora::sim {

void ScriptedCard::Clear() {
    m_commands.clear();
    m_script.clear();
}

Response ScriptedCard::Exchange(ByteView command) {
    m_commands.emplace_back(command.begin(), command.end());
    if (m_script.empty()) {
        return {Outcome::Answered, m_responder ? m_responder(command) : Bytes{0x90, 0x00}};
    }
    Response response = std::move(m_script.front());
    m_script.pop_front();
    return response;
}

}  // namespace valcora::sim
