#include "sim/reader/posix/server.h"

#include <cstdlib>

#include "sim/reader/posix/sockets.h"
#include "sim/reader/service.h"

namespace valcora::sim {

Server::Server(std::function<Controller()> newController)
    : m_newController(std::move(newController)), m_listener(Listen()) {
    Checked(setenv(kServerPortVariable, std::to_string(PortOf(m_listener)).c_str(), 1), "setenv");
    m_acceptor = std::jthread{[this] { AcceptClients(); }};
}

Server::~Server() {
    ShutDown(m_listener);
    m_acceptor.join();
    for (const Client& client : m_clients) {
        ShutDown(client.socket);
    }
}

void Server::AcceptClients() {
    for (Socket socket = Accept(m_listener); socket.IsOpen(); socket = Accept(m_listener)) {
        m_clients.remove_if([](const Client& client) { return client.done.load(); });
        Client& client = m_clients.emplace_back();
        client.socket = std::move(socket);
        client.thread = std::jthread{[this, &client] {
            ServeClient(client.socket);
            client.done = true;
        }};
    }
}

void Server::ServeClient(const Socket& socket) const {
    Service& service = Service::Instance();
    const Controller control = m_newController ? m_newController() : nullptr;
    std::vector<pcsc::Context> contexts;
    while (const auto request = ReceiveMessageFrom(socket)) {
        const Message answer = request->call == Call::Control && control
                                   ? control(*request)
                                   : service.Serve(*request, [&] { return IsShutDown(socket); });
        if (request->call == Call::EstablishContext) {
            contexts.push_back(answer.handle);
        }
        SendMessageTo(socket, answer);
    }
    for (const pcsc::Context context : contexts) {
        service.DropContext(context);
    }
}

}  // namespace valcora::sim
