#include "cardlib/commands/apdu.h"

#include <algorithm>

#include "cardlib/secattr/access_conditions.h"
#include "cardlib/transport/apdu_trace.h"
#include "valcora/talker.h"

namespace valcora::TirelLib {
namespace {

constexpr u32 kExtendedLcSize = 3;
constexpr u32 kMaxBodySize = 0xFFFF;
constexpr u32 kMaxCommandSize = kCommandHeaderSize + kExtendedLcSize + kMaxBodySize;

// What is allowed in each piece of a long command for its header and length fields.
constexpr u32 kFramingSize = 12;

// Extended lengths open with one zero byte, which Lc and Le share.
void AppendExtendedLength(SecureBytes& command, u32 length) {
    if (command.size() == kCommandHeaderSize) {
        command.push_back(0);
    }
    command.insert(command.end(), {HighByte(length), LowByte(length)});
}

// The longest command that the talker accepts and whose Lc can still count its body.
u32 SendLimit(IApduTalker& talker) {
    return std::min(talker.GetMaxSendSize(), kMaxCommandSize);
}

}  // namespace

std::size_t RoomPerExchange(IApduTalker& talker, u32 reserved) {
    const u32 overhead = kFramingSize + reserved;
    const u32 limit = std::min(SendLimit(talker), talker.GetMaxRecvSize());
    if (limit <= overhead) {
        throw TransmitFailedError{};
    }
    return limit - overhead;
}

SecureBytes Serialised(const IAccessConditions* set) {
    if (set == nullptr) {
        return {};
    }
    const auto* rules = dynamic_cast<const AccessConditions*>(set);
    if (rules == nullptr) {
        throw InvalidParametersError{};
    }
    ByteWriter out;
    rules->Write(out);
    return out.Take();
}

Apdu::Apdu(std::string_view name, ApduHeader header, ByteView data)
    : m_name(name), m_command{header.cla, header.ins, header.p1, header.p2} {
    if (!data.empty()) {
        SetData(data);
    }
}

u32 Apdu::Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) {
    // A copy, since the talker corrects the Le in place when the card asks for another.
    SecureBytes command = Encoded();
    if (command.size() > SendLimit(*talker)) {
        throw TransmitFailedError{};
    }
    SecureBytes reply(talker->GetMaxRecvSize());
    u32 replyLength = LengthOf(reply);

    AppendName(logBuf, logLen);
    const u32 result =
        talker->Transmit(command.data(), LengthOf(command), reply.data(), &replyLength, logBuf, logLen);
    if (result == 0) {
        m_response = SecureCopy(BasicByteReader<TransmitFailedError>{reply}.Take(replyLength));
    }
    return result;
}

u16 Apdu::GetStatusWord() const {
    BasicByteReader<NoStatusAvailableError> reply{m_response};
    reply.Skip(ResponseData().size());
    return reply.U16();
}

const u8* Apdu::GetResponseData() const {
    return ResponseData().data();
}

const u8* Apdu::GetResponseDataEnd() const {
    return std::to_address(ResponseData().end());
}

ByteView Apdu::ResponseData() const {
    if (m_response.size() <= kStatusWordSize) {
        return {};
    }
    return ByteView{m_response}.first(m_response.size() - kStatusWordSize);
}

ApduHeader Apdu::Header() const {
    return {m_command[0], m_command[1], m_command[2], m_command[3]};
}

ByteView Apdu::Body() const {
    return ByteView{m_command}.subspan(m_bodyOffset, m_bodySize);
}

SecureBytes Apdu::Encoded() const {
    SecureBytes command = m_command;
    if (m_leMax) {
        AppendExtendedLength(command, 0);
    }
    return command;
}

void Apdu::SetData(ByteView data) {
    AppendExtendedLength(m_command, LengthOf(data));
    AppendBody(data);
}

void Apdu::SetDataShort(ByteView data) {
    m_command.push_back(LowByte(LengthOf(data)));
    AppendBody(data);
}

void Apdu::AddAccessConditionsEF(const SmartPtr<IAccessConditionsEF>& set) {
    AddAccessConditions(set.Get());
}

void Apdu::AddAccessConditionsDF(const SmartPtr<IAccessConditionsDF>& set) {
    AddAccessConditions(set.Get());
}

void Apdu::AddAccessConditionsDO(const SmartPtr<IAccessConditionsDO>& set) {
    AddAccessConditions(set.Get());
}

void Apdu::AddAccessConditionsKey(const SmartPtr<IAccessConditionsKey>& set) {
    AddAccessConditions(set.Get());
}

void Apdu::SetLe(u32 le) {
    AppendExtendedLength(m_command, le);
}

void Apdu::SetLeShort(u32 le) {
    m_command.push_back(LowByte(le));
}

void Apdu::Reset() {
    m_command = SecureCopy(ByteView{m_command}.first(kCommandHeaderSize));
    m_bodyOffset = 0;
    m_bodySize = 0;
    m_leMax = false;
    Forget(m_response);
}

void Apdu::SetResponse(ByteView data, u16 statusWord) {
    m_response = ByteWriter{}.Append(data).U16(statusWord).Take();
}

void Apdu::AppendBody(ByteView data) {
    m_bodyOffset = m_command.size();
    m_bodySize = data.size();
    m_command.insert(m_command.end(), data.begin(), data.end());
}

void Apdu::AddAccessConditions(const IAccessConditions* set) {
    if (set != nullptr) {
        const SecureBytes body = ByteWriter{}.Append(Body()).Append(Serialised(set)).Take();
        Reset();
        SetData(body);
    }
}

void Apdu::AppendName(u8* logBuf, u32* logLen) const {
    ApduTrace::IntoCallersBuffer(logBuf, logLen).Name(m_name);
}

}  // namespace valcora::TirelLib
