#include "sim/plugins/biometric/matcher.h"

#include <optional>

#include "cardlib/commands/crc16.h"
#include "sim/plugins/common/capture.h"

namespace valcora::sim {
namespace {

constexpr u8 kChecksumTag = 0x8F;
constexpr u8 kFingerRecordTag = 0xEA;
constexpr u8 kMatcherTag = 0x84;
constexpr u8 kPrivateTemplateTag = 0x81;
constexpr u8 kPublicTemplateTag = 0x82;
constexpr u16 kChecksumStart = 0xFFFF;
constexpr std::string_view kMatcherName = "Precise BioMatch 2.0";

// What is reported without asking the card, if anything.
std::optional<u16> Receive(BiometricScript& script, const SeenFinger& call) {
    script.fingers.push_back(call);
    if (!script.statusWords.empty()) {
        const u16 scripted = script.statusWords.front();
        script.statusWords.pop_front();
        return scripted;
    }
    const bool captured = call.session == Capture::kSession &&
                          HighByte(call.record1) == HighByte(Capture::kFingerRecord) &&
                          HighByte(call.record2) == HighByte(Capture::kPrintRecord);
    return captured ? std::nullopt : std::optional{kNoAnswer};
}

std::string PrintOf(const SeenFinger& call) {
    return "print of finger " + std::to_string(LowByte(call.record2));
}

u8 WithFinger(u8 finger, u8 options) {
    return LowByte(u32{finger} << 4 | options);
}

u16 MatchOnCard(const SeenFinger& call, const TicketKey& key, u8* ticket, u32* ticketLength) {
    const u8 finger = LowByte(call.record1);
    ByteWriter body;
    AppendObject(body, kPrivateTemplateTag, ViewOf(PrintOf(call)));

    CardLine card{call.cardHandle};
    card.Select(CardLine::kFingerKey);
    if (key.modulus.empty()) {
        return card.Send(0, kVerify, WithFinger(finger, 0), kSelectedKey, body.View());
    }
    card.Send(0, kVerify, WithFinger(finger, kWithTicket), kSelectedKey, AppendTicketKey(body, key).View());
    return card.FetchTicket(ticket, ticketLength);
}

}  // namespace

u16 VerifyFinger(BiometricScript& script, const SeenFinger& call, const TicketKey& key, u8* ticket,
                 u32* ticketLength) {
    const std::optional<u16> settled = Receive(script, call);
    const u16 status = settled ? *settled : MatchOnCard(call, key, ticket, ticketLength);
    if (script.afterVerify) {
        script.afterVerify(ticket, *ticketLength);
    }
    return status;
}

u16 EnrolFinger(BiometricScript& script, const SeenFinger& call) {
    if (const std::optional<u16> settled = Receive(script, call)) {
        return *settled;
    }
    ByteWriter fields;
    AppendObject(fields, kMatcherTag, ViewOf(kMatcherName));
    AppendObject(fields, kPrivateTemplateTag, ViewOf(PrintOf(call)));
    AppendObject(fields, kPublicTemplateTag, ViewOf("outline of finger " + std::to_string(call.parameter)));
    ByteWriter record;
    AppendObject(record, kFingerRecordTag, fields.View());
    ByteWriter body;
    AppendObject(body, kChecksumTag, ByteWriter{}.U16(TirelLib::CRC16(kChecksumStart, record.View())).View());
    body.Append(record.View());

    CardLine card{call.cardHandle};
    card.Select(CardLine::kFingerKey);
    return card.Send(0, kChangeKey, WithFinger(call.parameter, kNewValue), kSelectedKey, body.View());
}

}  // namespace valcora::sim
