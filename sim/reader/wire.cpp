#include "sim/reader/wire.h"

#include <array>
#include <bit>
#include <cstdlib>

namespace valcora::sim {
namespace {

// Both ends run on one machine, so this travels as it lies in memory. The name and the data follow it.
struct Head {
    Numbers numbers;
    u32 readerSize;
    u32 dataSize;
};
using HeadBytes = std::array<u8, 48>;

constexpr u32 kLargestPart = 1 << 20;

}  // namespace

Socket ConnectToServer() {
    const char* const port = std::getenv(kServerPortVariable);
    return port == nullptr ? Socket{} : Socket::Connect(static_cast<u16>(std::strtoul(port, nullptr, 10)));
}

// In one write: a second would be held back until the first is acknowledged.
bool SendMessageTo(const Socket& socket, const Message& message) {
    const auto head = std::bit_cast<HeadBytes>(Head{static_cast<const Numbers&>(message),
                                                    static_cast<u32>(message.reader.size()),
                                                    static_cast<u32>(message.data.size())});
    Bytes bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), message.reader.begin(), message.reader.end());
    bytes.insert(bytes.end(), message.data.begin(), message.data.end());
    return socket.Write(bytes);
}

std::optional<Message> ReceiveMessageFrom(const Socket& socket) {
    HeadBytes headBytes{};
    if (!socket.Read(headBytes)) {
        return std::nullopt;
    }
    const auto head = std::bit_cast<Head>(headBytes);
    if (head.readerSize > kLargestPart || head.dataSize > kLargestPart) {
        return std::nullopt;
    }
    Bytes reader(head.readerSize);
    Bytes data(head.dataSize);
    if (!socket.Read(reader) || !socket.Read(data)) {
        return std::nullopt;
    }
    return Message{head.numbers, {reader.begin(), reader.end()}, std::move(data)};
}

Message AskServer(const Socket& server, const Message& request) {
    auto answer = SendMessageTo(server, request) ? ReceiveMessageFrom(server) : std::nullopt;
    return answer ? std::move(*answer) : Failure(pcsc::kNoService);
}

}  // namespace valcora::sim
