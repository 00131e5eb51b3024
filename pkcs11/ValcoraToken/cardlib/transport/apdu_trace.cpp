#include "cardlib/transport/apdu_trace.h"

#include <algorithm>

#include "cardlib/command_format.h"
#include "cardlib/transport/ber_length.h"
#include "cardlib/transport/command_fields.h"
#include "valcora/talker.h"

namespace valcora {
namespace {

using namespace TirelLib;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kProtectedPrefix = "    SM\t";

struct Unreadable {};
using Reader = BasicByteReader<Unreadable>;

ApduHeader HeaderOf(ByteView command) {
    Reader reader{command};
    return {reader.U8(), reader.U8(), reader.U8(), reader.U8()};
}

bool TakesSecret(ApduHeader command) {
    return command.ins == ins::kVerify || command.ins == ins::kChangeReferenceData ||
           command.ins == ins::kResetRetryCounter ||
           (command.ins == ins::kCreateFile && command.p1 == file_descriptor::kKeyFile);
}

template <class Visit>
void ForEachEnvelopeItem(ByteView body, Visit visit) {
    Reader reader{body};
    while (!reader.AtEnd()) {
        const u8 tag = reader.U8();
        // Only the inner command has a BER length; the others have one plain byte.
        visit(tag, reader.Take(tag == envelope_tag::kCommand ? ReadBerLength(reader) : reader.U8()));
    }
}

bool NamesPinHistory(u8 tag, ByteView value) {
    if (tag != envelope_tag::kFile || value.size() != 2) {
        return false;
    }
    const u16 file = static_cast<u16>(value[0] << 8 | value[1]);
    return file == pin_history_file::kOfficer || file == pin_history_file::kUser;
}

bool EnvelopeHoldsSecret(ByteView body) {
    bool secret = false;
    ForEachEnvelopeItem(body, [&](u8 tag, ByteView value) {
        if (tag == envelope_tag::kVerificationData || NamesPinHistory(tag, value)) {
            secret = true;
        } else if (tag == envelope_tag::kCommand) {
            const ApduHeader inner = HeaderOf(value);
            secret = secret || TakesSecret(inner) || inner.ins == ins::kVerifyAndExecute;
        }
    });
    return secret;
}

// Of a malformed command, all that follows the header.
ByteView DataOf(ByteView command) {
    const auto fields = SplitCommand(command);
    return fields ? fields->data : command.subspan(std::min(command.size(), kCommandHeaderSize));
}

// What cannot be read counts as secret.
bool CarriesSecret(ByteView command) {
    try {
        const ApduHeader header = HeaderOf(command);
        if (header.ins != ins::kVerifyAndExecute) {
            return TakesSecret(header);
        }
        const auto fields = SplitCommand(command);
        return !fields || EnvelopeHoldsSecret(fields->data);
    } catch (const Unreadable&) {
        return true;
    }
}

// The card reads a PIN history only through the envelope, which names the file.
bool RepliesWithSecret(ByteView command) {
    try {
        if (HeaderOf(command).ins != ins::kVerifyAndExecute) {
            return false;
        }
        const auto fields = SplitCommand(command);
        bool history = !fields;
        if (fields) {
            ForEachEnvelopeItem(fields->data, [&](u8 tag, ByteView value) {
                history = history || NamesPinHistory(tag, value);
            });
        }
        return history;
    } catch (const Unreadable&) {
        return true;
    }
}

bool IsGetResponse(ByteView command) {
    return command.size() >= kCommandHeaderSize && command[1] == ins::kGetResponse;
}

// All but the status word.
ByteView DataOfReply(ByteView reply) {
    return reply.first(reply.size() > kStatusWordSize ? reply.size() - kStatusWordSize : 0);
}

}  // namespace

ApduTrace ApduTrace::IntoCallersBuffer(u8* logBuf, u32* logLen) {
    const bool given = logBuf != nullptr && logLen != nullptr;
    return {given ? MutableByteView{logBuf, kTraceBufferSize} : MutableByteView{}, logLen};
}

void ApduTrace::Name(std::string_view name) {
    Append(ViewOf(name));
    if (HasRoomFor(0)) {
        m_buffer[*m_held] = 0;
    }
}

void ApduTrace::Command(ByteView command) {
    // The reply that a GET RESPONSE fetches is that of the command before it.
    if (!IsGetResponse(command)) {
        m_hideReplyData = RepliesWithSecret(command);
    }
    CommandLine("C-APDU\t", command, command);
}

void ApduTrace::ProtectedCommand(ByteView wrapped, ByteView command) {
    CommandLine(kProtectedPrefix, wrapped, command);
}

void ApduTrace::ProtectedReply(ByteView wrapped) {
    ReplyLine(kProtectedPrefix, wrapped);
}

void ApduTrace::Reply(ByteView reply) {
    ReplyLine("R-APDU\t", reply);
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

void ApduTrace::ReplyLine(std::string_view prefix, ByteView reply) {
    Line(prefix, reply, m_hideReplyData ? DataOfReply(reply) : ByteView{});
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
