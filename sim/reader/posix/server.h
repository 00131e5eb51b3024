// Offers this process's stand-in readers to other processes, on a free loopback port.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <thread>

#include "sim/reader/wire.h"

namespace valcora::sim {

class Server {
public:
    // Answers one client's Call::Control messages, and goes when the client does.
    using Controller = std::function<Message(const Message& request)>;

    // Puts the port into the environment, for this process and those that it starts from now on.
    explicit Server(std::function<Controller()> newController = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

private:
    struct Client {
        Socket socket;
        std::atomic<bool> done = false;
        std::jthread thread;
    };

    void AcceptClients();
    void ServeClient(const Socket& socket) const;

    std::function<Controller()> m_newController;
    Socket m_listener;
    std::list<Client> m_clients;
    std::jthread m_acceptor;
};

// For a program linked with sim_reader_shared: starts its server, once, and has the programs that it starts
// load the stand-in for the PC/SC library. OpenSlot does this by itself.
void ShareReaders();

}  // namespace valcora::sim
