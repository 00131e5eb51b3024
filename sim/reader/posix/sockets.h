// What only Linux programs do with loopback sockets.
#pragma once

#include "sim/reader/socket.h"

namespace valcora::sim {

Socket NewSocket();
// Drops the connection that the socket had, if any, and makes a new one.
bool Redial(const Socket& socket, u16 port);

// On a free port. Throws std::system_error.
Socket Listen();
u16 PortOf(const Socket& listener);
// Waits for a client. The result is closed once the listener has been shut down.
Socket Accept(const Socket& listener);

// Ends the connection, and with it every wait of another thread on this socket.
void ShutDown(const Socket& socket);
bool IsShutDown(const Socket& socket);
// Has the next bytes acknowledged at once, for a peer that holds a message's second half back until then.
void HurryPeer(const Socket& socket);

// Throws std::system_error for the result -1 of a system call.
int Checked(int result, const char* what);

}  // namespace valcora::sim
