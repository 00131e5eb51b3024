// What the stand-in service knows of one reader and of the connections to it. The service serialises all
// calls.
#pragma once

#include <map>

#include "sim/reader/message.h"

namespace valcora::sim {

inline constexpr pcsc::Result kCommunicationError = 0x80100013;

// The first call that tells a connection that the card was reset. The warning lasts until it reconnects.
enum class ResetReport : u8 { AtBegin, AtStatus };

// What a connection's end does to the transactions that it has begun within one another. The services that
// we know count them, and their documentation leaves room for one that does not.
enum class Nesting : u8 { Counted, EndedAtFirstEnd };

class Bay {
public:
    void Insert(SmartCard& card);
    void Remove();
    void ResetCard() { Dispose(pcsc::kResetCard, 0); }
    void SetProtocol(u32 protocol) { m_protocol = protocol; }
    void SetResetReport(ResetReport report) { m_resetReport = report; }
    void SetNesting(Nesting nesting) { m_nesting = nesting; }

    u32 TransactionDepth() const { return m_depth; }
    // How often a transaction has ended and left the card free for any connection.
    std::size_t Releases() const { return m_releases; }
    std::size_t ConnectionCount() const { return m_connections.size(); }
    bool Has(pcsc::CardHandle handle) const { return m_connections.contains(handle); }
    // True while the call has to wait for another connection's transaction to end.
    bool Blocks(const Message& request) const;

    // The reader-state word, and the ATR if there is a card.
    Message State() const;
    Message Connect(const Message& request, pcsc::CardHandle handle);
    // Any call on a handle that this reader has.
    Message Serve(const Message& request);
    void DropContext(pcsc::Context context);

private:
    struct Connection {
        pcsc::Context context = 0;
        bool exclusive = false;
        pcsc::Result warning = pcsc::kSuccess;
    };

    pcsc::Result Admit(const Message& request, pcsc::CardHandle handle) const;
    Message Reconnect(const Message& request);
    Message Disconnect(pcsc::CardHandle handle, u32 disposition);
    Message BeginTransaction(pcsc::CardHandle handle);
    Message EndTransaction(pcsc::CardHandle handle, u32 disposition);
    Message Transmit(const Message& request);
    void Dispose(u32 disposition, pcsc::CardHandle by);
    void Warn(pcsc::Result warning, pcsc::CardHandle except);
    bool IsHeldBy(pcsc::CardHandle handle) const { return m_depth > 0 && m_holder == handle; }

    SmartCard* m_card = nullptr;
    u16 m_events = 0;
    u32 m_protocol = pcsc::kProtocolT1;
    ResetReport m_resetReport = ResetReport::AtBegin;
    Nesting m_nesting = Nesting::Counted;
    std::map<pcsc::CardHandle, Connection> m_connections;
    pcsc::CardHandle m_holder = 0;
    u32 m_depth = 0;
    std::size_t m_releases = 0;
};

}  // namespace valcora::sim
