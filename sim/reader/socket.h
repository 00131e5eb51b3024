// A stream socket on the loopback interface, the one kind that a program under Wine shares with Linux.
#pragma once

#include <utility>

#include "sim/card/smart_card.h"

namespace valcora::sim {

// No child process inherits one, so a socket closes exactly when its owner dies.
class Socket {
public:
    static constexpr std::intptr_t kClosed = -1;

    explicit Socket(std::intptr_t native = kClosed) : m_native(native) {}
    Socket(Socket&& other) noexcept : m_native(std::exchange(other.m_native, kClosed)) {}
    Socket& operator=(Socket other) noexcept {
        std::swap(m_native, other.m_native);
        return *this;
    }
    ~Socket();

    // Closed if nothing listens there.
    static Socket Connect(u16 port);

    std::intptr_t Native() const { return m_native; }
    bool IsOpen() const { return m_native != kClosed; }

    // All of the bytes, or false.
    bool Read(std::span<u8> bytes) const;
    bool Write(ByteView bytes) const;

private:
    // The number of bytes moved; 0 or less when the connection is over.
    std::ptrdiff_t ReadSome(std::span<u8> bytes) const;
    std::ptrdiff_t WriteSome(ByteView bytes) const;

    std::intptr_t m_native;
};

}  // namespace valcora::sim
