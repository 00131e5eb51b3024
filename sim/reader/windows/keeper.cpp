/*
 * Sends each order to the reader server as a Control message on one socket, and turns a failed
 * answer into an exception. The order is the single data byte, its argument travels as the
 * request's handle, and the number asked for comes back in the answer's handle.
 */
#include <stdexcept>

#include "sim/reader/test_reader.h"
#include "sim/reader/wire.h"

namespace valcora::sim {
namespace {

// The server keeps a reader for as long as this line is open.
class RemoteKeeper final : public TestReader::Keeper {
public:
    // Without a data byte the message gives no order, and just the name in the answer is used.
    std::string ReaderName() override { return Control({}, 0).reader; }

    u32 Obey(TestReader::Order order, u16 argument) override {
        return static_cast<u32>(Control({static_cast<u8>(order)}, argument).handle);
    }

private:
    Message Control(Bytes order, u16 argument) const {
        Message answer =
            AskServer(m_server, {{.handle = argument, .call = Call::Control}, {}, std::move(order)});
        if (answer.result == pcsc::kNoService) {
            throw std::runtime_error("no reader server: start this program through sim_reader_server");
        }
        if (answer.result != pcsc::kSuccess) {
            throw std::runtime_error("the reader server refused the order");
        }
        return answer;
    }

    Socket m_server = ConnectToServer();
};

}  // namespace

std::unique_ptr<TestReader::Keeper> TestReader::NewKeeper() {
    return std::make_unique<RemoteKeeper>();
}

}  // namespace valcora::sim
