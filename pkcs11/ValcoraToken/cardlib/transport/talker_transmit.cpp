// The talker's exchange of one command, with its size limits and its trace.
#include <algorithm>

#include "cardlib/command_format.h"
#include "cardlib/transport/command_fields.h"
#include "cardlib/transport/dispatch.h"
#include "cardlib/transport/pcsc_talker.h"

namespace valcora {
namespace {

using namespace TirelLib;

constexpr u8 kSw1MoreData = 0x61;
constexpr u8 kSw1WrongLe = 0x6C;

// In one byte, 0 stands for 256.
u32 LengthOfShortLe(u8 le) {
    return le == 0 ? 0x100 : le;
}

// SW2, when the reply is nothing but a status word with this SW1.
std::optional<u8> Sw2After(u8 sw1, ByteView reply) {
    return reply.size() == kStatusWordSize && reply[0] == sw1 ? std::optional{reply[1]} : std::nullopt;
}

// A one-byte Lc, its data and a one-byte Le. T=0 cannot carry data both ways in one exchange.
bool IsShortCase4(ByteView command) {
    return command.size() > kCommandHeaderSize &&
           command.size() == kCommandHeaderSize + 1 + command[kCommandHeaderSize] + 1;
}

// False, with the command untouched, when it does not end in an Le.
bool ReplaceLe(MutableByteView command, u8 shortLe) {
    const auto fields = SplitCommand(command);
    if (!fields || fields->le.empty()) {
        return false;
    }
    const MutableByteView le = command.last(fields->le.size());
    le.front() = HighByte(LengthOfShortLe(shortLe));
    le.back() = shortLe;
    return true;
}

// A caller's own wrap or unwrap reports a length that nobody has checked.
void RequireFit(u32 length, ByteView buffer) {
    if (length > buffer.size()) {
        throw SecureMessagingBufferTooSmallError{};
    }
}

}  // namespace

struct PcscTalker::ReplySpace {
    MutableByteView buffer;
    u32* length;

    [[nodiscard]] ByteView Received() const { return buffer.first(*length); }
};

u32 PcscTalker::Transmit(u8* cmd, u32 cmdLen, u8* resp, u32* respLen, u8* logBuf, u32* logLen) {
    return Operation([&] {
        RequireConnection();
        if (cmd == nullptr || resp == nullptr || respLen == nullptr) {
            throw MissingParametersError{};
        }
        const MutableByteView command{cmd, cmdLen};
        ReplySpace reply{{resp, *respLen}, respLen};
        ApduTrace trace = m_log.buffer.empty() ? ApduTrace::IntoCallersBuffer(logBuf, logLen)
                                               : ApduTrace{m_log.buffer, &m_log.held};

        if (m_protocol == kProtocolT0 && IsShortCase4(command)) {
            return ExchangeT0Case4(command, reply, trace);
        }
        const u32 result = Exchange(command, reply, trace);
        if (result != pcsc::kSuccess) {
            return result;
        }
        const auto rightLe = Sw2After(kSw1WrongLe, reply.Received());
        return rightLe && ReplaceLe(command, *rightLe) ? Exchange(command, reply, trace) : result;
    });
}

u32 PcscTalker::ExchangeT0Case4(ByteView command, ReplySpace& reply, ApduTrace& trace) {
    // This form cannot be wrapped, and must not go out in the clear.
    if (m_smEnabled) {
        throw SecureMessagingError{};
    }
    const ByteView withoutLe = command.first(command.size() - 1);
    trace.Command(withoutLe);
    if (const u32 result = Send(withoutLe, reply, trace); result != pcsc::kSuccess) {
        return result;
    }
    trace.Reply(reply.Received());

    const auto available = Sw2After(kSw1MoreData, reply.Received());
    if (!available) {
        return pcsc::kSuccess;
    }
    const u8 le = command.back();
    const u32 result = GetResponse(*available <= LengthOfShortLe(le) ? *available : le, reply, trace);
    if (result != pcsc::kSuccess) {
        return result;
    }
    const auto rightLe = Sw2After(kSw1WrongLe, reply.Received());
    return rightLe ? GetResponse(*rightLe, reply, trace) : result;
}

u32 PcscTalker::GetResponse(u8 le, ReplySpace& reply, ApduTrace& trace) {
    const u8 command[] = {cla::kIso, ins::kGetResponse, 0, 0, le};
    const std::size_t size = std::min(LengthOfShortLe(le) + kStatusWordSize, reply.buffer.size());
    ReplySpace offered{reply.buffer.first(size), reply.length};
    return Exchange(command, offered, trace);
}

u32 PcscTalker::Exchange(ByteView command, ReplySpace& reply, ApduTrace& trace) {
    if (!m_smEnabled) {
        trace.Command(command);
    }
    const u32 result = m_smEnabled ? ExchangeProtected(command, reply, trace) : Send(command, reply, trace);
    if (result != pcsc::kSuccess) {
        return result;
    }
    const ByteView received = reply.Received();
    trace.Reply(received);
    if (Sw2After(kSw1MoreData, received) || Sw2After(kSw1WrongLe, received)) {
        trace.Status(received);
    }
    return result;
}

u32 PcscTalker::ExchangeProtected(ByteView command, ReplySpace& reply, ApduTrace& trace) {
    SecureBytes sendBuffer(m_maxSendSize);
    SecureBytes receiveBuffer(m_maxRecvSize);

    u32 sendLength = m_maxSendSize;
    // Of a command that the caller wrapped, the reply may be of any kind.
    ReplyKind kind = ReplyKind::DataAndLe;
    if (m_smWrap != nullptr) {
        m_smWrap(command.data(), LengthOf(command), sendBuffer.data(), &sendLength);
        RequireFit(sendLength, sendBuffer);
    } else {
        kind = WrapCommand(m_sm, command, sendBuffer.data(), &sendLength, m_cardIsNewVersion);
    }
    const ByteView wrapped = ByteView{sendBuffer}.first(sendLength);
    trace.Command(command);
    trace.ProtectedCommand(wrapped, command);

    u32 receiveLength = 0;
    ReplySpace wrappedReply{receiveBuffer, &receiveLength};
    if (const u32 result = Send(wrapped, wrappedReply, trace); result != pcsc::kSuccess) {
        return result;
    }

    *reply.length = LengthOf(reply.buffer);
    if (m_smUnwrap != nullptr) {
        m_smUnwrap(receiveBuffer.data(), receiveLength, reply.buffer.data(), reply.length);
        RequireFit(*reply.length, reply.buffer);
    } else {
        UnwrapResponse(m_sm, kind, wrappedReply.Received(), reply.buffer.data(), reply.length,
                       m_cardIsNewVersion);
    }
    trace.ProtectedReply(wrappedReply.Received());
    return pcsc::kSuccess;
}

u32 PcscTalker::Send(ByteView command, ReplySpace& reply, ApduTrace& trace) const {
    const auto& header = m_protocol == kProtocolT0 ? pcsc::kT0Header : pcsc::kT1Header;
    u32 length = LengthOf(reply.buffer);
    pcsc::Result result = DispatchSCardTransmit(m_card, header, command.data(), LengthOf(command),
                                                reply.buffer.data(), &length, m_useVirtualChannel);
    if (result == pcsc::kSuccess && length > reply.buffer.size()) {
        result = pcsc::kInsufficientBuffer;
    }
    if (result == pcsc::kSuccess) {
        *reply.length = length;
    } else {
        trace.FailedExchange(result);
    }
    return result;
}

void PcscTalker::SetMaxTransmitSizes(u32 maxSend, u32 maxRecv) {
    if (maxSend < kMinTransmitSize || maxRecv < kMinTransmitSize) {
        throw IllegalMaxTransmitSizeError{};
    }
    m_maxSendSize = maxSend;
    m_maxRecvSize = maxRecv;
}

void PcscTalker::SetLogBufferSize(u32 size) {
    Operation([&] {
        m_log = {};
        m_log.buffer.resize(size);
    });
}

u32 PcscTalker::GetLogContents(u8* buf, u32* len) {
    if (len == nullptr) {
        throw GetLogContentsInvalidParamsError{};
    }
    if (buf == nullptr) {
        return *len = m_log.held;
    }
    if (*len < m_log.held) {
        throw GetLogContentsBufferTooShortError{};
    }
    std::copy_n(m_log.buffer.begin(), m_log.held, buf);
    return *len = std::exchange(m_log.held, 0);
}

}  // namespace valcora
