// The stand-in for the PC/SC library passes every call to the reader server. As in the real libraries, each
// context has a line of its own, so that a waiting call holds up no other context.
#include <map>
#include <memory>
#include <mutex>

#include "sim/reader/wire.h"

namespace valcora::sim {
namespace {

// The server drops a context when the socket that established it closes. That socket carries nothing else,
// because Wine never closes one on which a process was killed in the middle of a call.
struct Line {
    Socket lifeline = ConnectToServer();
    Socket socket = ConnectToServer();
    std::mutex busy;
};

// The line of every context and card handle.
class Lines {
public:
    std::shared_ptr<Line> Find(u64 handle) {
        const std::lock_guard lock{m_mutex};
        const auto found = m_lines.find(handle);
        return found == m_lines.end() ? nullptr : found->second;
    }

    void Note(Call call, const Message& answer, const std::shared_ptr<Line>& line, u64 handle) {
        const std::lock_guard lock{m_mutex};
        if (call == Call::EstablishContext || call == Call::Connect) {
            m_lines[answer.handle] = line;
        } else if (call == Call::Disconnect) {
            m_lines.erase(handle);
        } else if (call == Call::ReleaseContext) {
            std::erase_if(m_lines, [&](const auto& entry) { return entry.second == line; });
        }
    }

private:
    std::mutex m_mutex;
    std::map<u64, std::shared_ptr<Line>> m_lines;
};

// Outlives every program and library that links this one.
Lines lines;

}  // namespace

Message AskService(const Message& request) {
    const bool establishes = request.call == Call::EstablishContext;
    const auto line = establishes ? std::make_shared<Line>() : lines.Find(request.handle);
    if (line == nullptr) {
        return Failure(pcsc::kInvalidHandle);
    }
    const std::lock_guard lock{line->busy};
    Message answer = AskServer(establishes ? line->lifeline : line->socket, request);
    if (answer.result == pcsc::kSuccess) {
        lines.Note(request.call, answer, line, request.handle);
    }
    return answer;
}

}  // namespace valcora::sim
