#include "sim/plugins/common/card_line.h"

#include <algorithm>

#include "platform/pcsc.h"

namespace valcora::sim {
namespace {

namespace pcsc = platform::pcsc;

constexpr u8 kSelect = 0xA4;
constexpr u8 kFileById = 0x02;
constexpr u8 kNoInformation = 0x0C;
constexpr u16 kMasterFile = 0x3F00;
constexpr u8 kGetTicket[] = {0x00, 0xCA, 0x01, 0x1E, 0x00};
constexpr u8 kClearKey[] = {0x80, 0x28, 0x01, 0x00, 0x04, 0x00, 0x00};  // The key's id follows.
constexpr std::size_t kLargestReply = 256 + 2;

constexpr u8 kModulusTag = 0x91;
constexpr u8 kExponentTag = 0x90;
constexpr u8 kTwoLengthBytes = 0x82;

}  // namespace

CardLine::CardLine(u64 cardHandle)
    : m_card(cardHandle),
      m_transacted(pcsc::BeginTransaction(cardHandle) == pcsc::kSuccess),
      m_status(m_transacted ? kCardAgrees : kNoAnswer) {}

CardLine::~CardLine() {
    if (m_transacted) {
        pcsc::EndTransaction(m_card, pcsc::kLeaveCard);
    }
}

u16 CardLine::Select(u16 key) {
    Send(0, kSelect, 0, kNoInformation, ByteWriter{}.U16(kMasterFile).View());
    return Send(0, kSelect, kFileById, kNoInformation, ByteWriter{}.U16(key).View());
}

u16 CardLine::Send(u8 cla, u8 ins, u8 p1, u8 p2, ByteView body) {
    ByteWriter command;
    command.U8(cla).U8(ins).U8(p1).U8(p2).U8(0).U16(static_cast<u16>(body.size())).Append(body);
    return Exchange(command.View());
}

u16 CardLine::ClearVerification(u16 key) {
    // Sent also after a failure, which may have come after the verification.
    m_status = m_transacted ? kCardAgrees : kNoAnswer;
    return Exchange(ByteWriter{}.Append(kClearKey).U16(key).View());
}

u16 CardLine::FetchTicket(u8* ticket, u32* length) {
    if (Exchange(kGetTicket) == kCardAgrees) {
        std::ranges::copy(m_reply, ticket);
        *length = LengthOf(m_reply);
    }
    return m_status;
}

u16 CardLine::Exchange(ByteView command) {
    if (m_status != kCardAgrees) {
        return m_status;
    }
    m_reply.resize(kLargestReply);
    u32 length = LengthOf(m_reply);
    const pcsc::Result result = pcsc::Transmit(m_card, &pcsc::kT1Header, command.data(), LengthOf(command),
                                               nullptr, m_reply.data(), &length);
    if (result != pcsc::kSuccess || length < 2) {
        return m_status = kNoAnswer;
    }
    m_status = ByteReader{ByteView{m_reply}.subspan(length - 2, 2)}.U16();
    m_reply.resize(length - 2);
    return m_status;
}

ByteWriter& AppendObject(ByteWriter& body, u8 tag, ByteView value) {
    return body.U8(tag).U8(kTwoLengthBytes).U16(static_cast<u16>(value.size())).Append(value);
}

ByteWriter& AppendTicketKey(ByteWriter& body, const TicketKey& key) {
    return AppendObject(AppendObject(body, kModulusTag, key.modulus), kExponentTag, key.exponent);
}

}  // namespace valcora::sim
