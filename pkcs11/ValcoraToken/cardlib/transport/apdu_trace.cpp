#include "cardlib/transport/apdu_trace.h"

#include <algorithm>

#include "cardlib/transport/ber_length.h"
#include "cardlib/transport/command_fields.h"
#include "valcora/talker.h"

namespace valcora {
namespace {

constexpr u8 kInsVerify = 0x20;
constexpr u8 kInsChangeKey = 0x24;
constexpr u8 kInsUnblockKey = 0x2C;
constexpr u8 kInsEnvelope = 0x36;
constexpr u8 kInsCreate = 0xE0;
constexpr u8 kP1CreateKey = 0x08;
constexpr u8 kTagVerificationData = 0x8E;
constexpr u8 kTagInnerCommand = 0x8F;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kProtectedPrefix = "    SM\t";

struct Unreadable {};
using Reader = BasicByteReader<Unreadable>;

struct Instruction {
    u8 ins;
    u8 p1;
};

Instruction InstructionOf(ByteView command) {
    Reader reader{command};
    reader.Skip(1);
    return {reader.U8(), reader.U8()};
}

bool TakesSecret(Instruction command) {
    return command.ins == kInsVerify || command.ins == kInsChangeKey || command.ins == kInsUnblockKey ||
           (command.ins == kInsCreate && command.p1 == kP1CreateKey);
}

bool EnvelopeHoldsSecret(ByteView body) {
    Reader reader{body};
    while (!reader.AtEnd()) {
        const u8 tag = reader.U8();
        if (tag == kTagVerificationData) {
            return true;
        }
        // Only the inner command has a BER length; the others have one plain byte.
        const ByteView value = reader.Take(tag == kTagInnerCommand ? ReadBerLength(reader) : reader.U8());
        if (tag == kTagInnerCommand) {
            const Instruction inner = InstructionOf(value);
            if (TakesSecret(inner) || inner.ins == kInsEnvelope) {
                return true;
            }
        }
    }
    return false;
}

// Of a malformed command, all that follows the header.
ByteView DataOf(ByteView command) {
    const auto fields = SplitCommand(command);
    return fields ? fields->data : command.subspan(std::min(command.size(), kCommandHeaderSize));
}

// What cannot be read counts as secret.
bool CarriesSecret(ByteView command) {
    try {
        const Instruction instruction = InstructionOf(command);
        if (instruction.ins != kInsEnvelope) {
            return TakesSecret(instruction);
        }
        const auto fields = SplitCommand(command);
        return !fields || EnvelopeHoldsSecret(fields->data);
    } catch (const Unreadable&) {
        return true;
    }
}

}  // namespace

ApduTrace ApduTrace::IntoCallersBuffer(u8* logBuf, u32* logLen) {
    const bool given = logBuf != nullptr && logLen != nullptr;
    return {given ? MutableByteView{logBuf, TirelLib::kTraceBufferSize} : MutableByteView{}, logLen};
}

void ApduTrace::Name(std::string_view name) {
    Append(ViewOf(name));
    if (HasRoomFor(0)) {
        m_buffer[*m_held] = 0;
    }
}

void ApduTrace::Command(ByteView command) {
    CommandLine("C-APDU\t", command, command);
}

void ApduTrace::ProtectedCommand(ByteView wrapped, ByteView command) {
    CommandLine(kProtectedPrefix, wrapped, command);
}

void ApduTrace::ProtectedReply(ByteView wrapped) {
    Line(kProtectedPrefix, wrapped);
}

void ApduTrace::Reply(ByteView reply) {
    Line("R-APDU\t", reply);
}

void ApduTrace::FailedExchange(u32 result) {
    Prefix("ERROR\t");
    Append(ByteWriter{}.U32(result).Append(ViewOf(kLineEnd)).View());
}

void ApduTrace::Status(ByteView statusWord) {
    Prefix("ERROR :");
    Append(statusWord);
}

bool ApduTrace::HasRoomFor(std::size_t count) const {
    return !m_buffer.empty() && m_buffer.size() > *m_held + count;
}

void ApduTrace::Prefix(std::string_view prefix) {
    if (HasRoomFor(prefix.size())) {
        Append(ViewOf(prefix));
    }
}

void ApduTrace::Append(ByteView bytes) {
    for (const u8 byte : bytes) {
        if (HasRoomFor(1)) {
            m_buffer[(*m_held)++] = byte;
        }
    }
}

void ApduTrace::CommandLine(std::string_view prefix, ByteView sent, ByteView command) {
    if (HasRoomFor(1)) {
        Line(prefix, sent, CarriesSecret(command) ? DataOf(sent) : ByteView{});
    }
}

void ApduTrace::Line(std::string_view prefix, ByteView bytes, ByteView hidden) {
    if (!HasRoomFor(1)) {
        return;
    }
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    Prefix(prefix);
    for (const u8& byte : bytes) {
        const bool isHidden = !hidden.empty() && &byte >= &hidden.front() && &byte <= &hidden.back();
        const char shown[] = {kDigits[byte >> 4], kDigits[byte & 0xF], ' '};
        Append(ViewOf(isHidden ? "** " : std::string_view{shown, sizeof shown}));
    }
    Append(ViewOf(kLineEnd));
}

}  // namespace valcora
