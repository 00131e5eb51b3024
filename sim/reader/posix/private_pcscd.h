// A real pcscd with one virtual reader, that only this process and its children can reach.
#pragma once

#include <sys/types.h>

#include <string>

#include "sim/reader/socket.h"

namespace valcora::sim {

// The daemon has mount, network and user namespaces of its own: it needs no privilege, is on no network, sees
// no real reader and leaves a running service alone. It ends with this object, or with the thread that made
// it.
class PrivatePcscd {
public:
    static constexpr u16 kCardPort = 0x8C7B;

    // Points the PC/SC library at the daemon. That library looks only once, so a process gets one of these.
    PrivatePcscd();
    ~PrivatePcscd();
    PrivatePcscd(const PrivatePcscd&) = delete;
    PrivatePcscd& operator=(const PrivatePcscd&) = delete;

    const std::string& ReaderName() const { return m_readerName; }
    // The one socket inside the daemon's network. A card is in the reader while it is connected to kCardPort.
    const Socket& CardSocket() const { return m_cardSocket; }
    // What the daemon has had to say, for a failure's message.
    std::string Log() const;

private:
    void Start(const std::string& friendlyName);
    void Stop();

    std::string m_folder;
    std::string m_readerName;
    Socket m_cardSocket;
    pid_t m_process = 0;
};

}  // namespace valcora::sim
