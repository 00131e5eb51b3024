// A plug-in's own talk with the card, through the PC/SC handle that the token lends it.
#pragma once

#include "core/bytes.h"

namespace valcora::sim {

inline constexpr u16 kCardAgrees = 0x9000;
inline constexpr u16 kNoAnswer = 0x6F00;

// The token's public key, under which the card wraps a ticket.
struct TicketKey {
    ByteView modulus;
    ByteView exponent;
};

// Holds a card transaction while it lives. Commands return the card's status word, or kNoAnswer. After the
// first that is not kCardAgrees nothing more is sent, and every command returns that one.
class CardLine {
public:
    static constexpr u16 kUserPin = 0x1112;
    static constexpr u16 kFingerKey = 0x1122;

    explicit CardLine(u64 cardHandle);
    ~CardLine();
    CardLine(const CardLine&) = delete;
    CardLine& operator=(const CardLine&) = delete;

    u16 Select(u16 key);
    u16 Send(u8 cla, u8 ins, u8 p1, u8 p2, ByteView body);
    u16 ClearVerification(u16 key);
    // Reads the ticket of the last command that asked for one into a buffer of 1,024 bytes.
    u16 FetchTicket(u8* ticket, u32* length);

private:
    u16 Exchange(ByteView command);

    u64 m_card;
    bool m_transacted;
    u16 m_status;
    Bytes m_reply;
};

// The instructions that prove and change a credential, the P2 that names the selected key, and P1's options.
inline constexpr u8 kVerify = 0x20;
inline constexpr u8 kChangeKey = 0x24;
inline constexpr u8 kSelectedKey = 0x80;
inline constexpr u8 kNewValue = 0x01;
inline constexpr u8 kWithTicket = 0x04;

ByteWriter& AppendObject(ByteWriter& body, u8 tag, ByteView value);
ByteWriter& AppendTicketKey(ByteWriter& body, const TicketKey& key);

}  // namespace valcora::sim
