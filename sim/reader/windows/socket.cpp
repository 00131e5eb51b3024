/*
 * Implements the socket for Windows with Winsock, which is started once, by the first Connect.
 */
#include "sim/reader/socket.h"

#include <winsock2.h>

namespace valcora::sim {

Socket::~Socket() {
    if (IsOpen()) {
        closesocket(m_native);
    }
}

Socket Socket::Connect(u16 port) {
    // A static local is initialised once even when several threads connect at the same time, and a
    // failure is remembered.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        return Socket{};
    }
    // A failed creation gives INVALID_SOCKET, which becomes kClosed here; connect then fails on
    // it.
    Socket socket{static_cast<std::intptr_t>(
        WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT))};
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket.m_native, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The destructor of the local socket closes the handle that did not connect.
        return Socket{};
    }
    return socket;
}

std::ptrdiff_t Socket::ReadSome(std::span<u8> bytes) const {
    return recv(m_native, reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
}

std::ptrdiff_t Socket::WriteSome(ByteView bytes) const {
    return send(m_native, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
}

}  // namespace valcora::sim
