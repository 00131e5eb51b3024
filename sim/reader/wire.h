// Messages between the reader server and its clients. Each request gets one answer.
#pragma once

#include <optional>

#include "sim/reader/message.h"
#include "sim/reader/socket.h"

namespace valcora::sim {

// The environment variable through which a server tells its child processes where it listens.
inline constexpr const char* kServerPortVariable = "VALCORA_READER_PORT";

// Closed if there is no server.
Socket ConnectToServer();

bool SendMessageTo(const Socket& socket, const Message& message);
std::optional<Message> ReceiveMessageFrom(const Socket& socket);

// A server that is gone answers that there is no service.
Message AskServer(const Socket& server, const Message& request);

}  // namespace valcora::sim
