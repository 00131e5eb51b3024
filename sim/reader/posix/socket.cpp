#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "sim/reader/posix/sockets.h"

namespace valcora::sim {
namespace {

int FdOf(const Socket& socket) {
    return static_cast<int>(socket.Native());
}

sockaddr_in Loopback(u16 port) {
    return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
}

}  // namespace

Socket::~Socket() {
    if (IsOpen()) {
        close(FdOf(*this));
    }
}

Socket Socket::Connect(u16 port) {
    Socket socket = NewSocket();
    return Redial(socket, port) ? std::move(socket) : Socket{};
}

std::ptrdiff_t Socket::ReadSome(std::span<u8> bytes) const {
    return TEMP_FAILURE_RETRY(recv(FdOf(*this), bytes.data(), bytes.size(), 0));
}

std::ptrdiff_t Socket::WriteSome(ByteView bytes) const {
    return TEMP_FAILURE_RETRY(send(FdOf(*this), bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

Socket NewSocket() {
    return Socket{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
}

bool Redial(const Socket& socket, u16 port) {
    const sockaddr nowhere{.sa_family = AF_UNSPEC};
    // Should the old connection stay, the new one fails.
    static_cast<void>(connect(FdOf(socket), &nowhere, sizeof nowhere));
    const sockaddr_in address = Loopback(port);
    return connect(FdOf(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Socket Listen() {
    Socket listener = NewSocket();
    const sockaddr_in address = Loopback(0);
    Checked(bind(FdOf(listener), reinterpret_cast<const sockaddr*>(&address), sizeof address), "bind");
    Checked(listen(FdOf(listener), SOMAXCONN), "listen");
    return listener;
}

u16 PortOf(const Socket& listener) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    Checked(getsockname(FdOf(listener), reinterpret_cast<sockaddr*>(&address), &size), "getsockname");
    return ntohs(address.sin_port);
}

Socket Accept(const Socket& listener) {
    return Socket{TEMP_FAILURE_RETRY(accept4(FdOf(listener), nullptr, nullptr, SOCK_CLOEXEC))};
}

void ShutDown(const Socket& socket) {
    shutdown(FdOf(socket), SHUT_RDWR);
}

bool IsShutDown(const Socket& socket) {
    pollfd watch{.fd = FdOf(socket), .events = POLLRDHUP};
    return poll(&watch, 1, 0) > 0;
}

void HurryPeer(const Socket& socket) {
    const int on = 1;
    setsockopt(FdOf(socket), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

int Checked(int result, const char* what) {
    if (result == -1) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return result;
}

}  // namespace valcora::sim
