// The base of every card command, and the one place where Lc and Le are encoded.
#pragma once

#include <string_view>

#include "cardlib/command_format.h"
#include "cardlib/commands/input.h"
#include "cardlib/interfaces.h"
#include "core/bytes.h"

namespace valcora::TirelLib {

// A command's name as a template argument, for commands that differ only in name and a constant.
template <std::size_t Size>
struct CommandName {
    constexpr CommandName(const char (&literal)[Size]) { std::char_traits<char>::copy(text, literal, Size); }
    constexpr operator std::string_view() const { return {text, Size - 1}; }

    char text[Size]{};
};

// A command is built in the order of its bytes: header, body, Le. Command and reply wipe themselves.
class Apdu : public IApdu {
public:
    // `name` precedes the command in a trace and must outlive the object. An empty `data` gives no body.
    Apdu(std::string_view name, ApduHeader header, ByteView data = {});

    // Throws TransmitFailedError, before sending, when the command is longer than the talker allows.
    // A failed exchange leaves the previous reply in place.
    u32 Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) override;
    u16 GetStatusWord() const final;
    const u8* GetResponseData() const final;
    const u8* GetResponseDataEnd() const final;

    [[nodiscard]] ApduHeader Header() const;
    // The data that follows the Lc.
    [[nodiscard]] ByteView Body() const;
    // Header, body and Le as they go to the card.
    [[nodiscard]] SecureBytes Encoded() const;
    // The reply without its status word.
    [[nodiscard]] ByteView ResponseData() const;

    // Appends the extended Lc, also when it is 0, and the data.
    void SetData(ByteView data);
    // Appends the one-byte Lc and at most 255 bytes of data.
    void SetDataShort(ByteView data);

    // Each extends the body, which must have no Le behind it yet. An empty reference adds nothing.
    void AddAccessConditionsEF(const SmartPtr<IAccessConditionsEF>& set);
    void AddAccessConditionsDF(const SmartPtr<IAccessConditionsDF>& set);
    void AddAccessConditionsDO(const SmartPtr<IAccessConditionsDO>& set);
    void AddAccessConditionsKey(const SmartPtr<IAccessConditionsKey>& set);

    // 0 and 65,536 both ask for the longest reply.
    void SetLe(u32 le);
    // 0 and 256 both ask for 256 bytes.
    void SetLeShort(u32 le);
    void SetLeMax() { m_leMax = true; }

    // Back to the bare header, with no reply.
    void Reset();

protected:
    // For commands that take several exchanges and answer as one.
    void SetResponse(ByteView data, u16 statusWord);

private:
    void AppendBody(ByteView data);
    void AddAccessConditions(const IAccessConditions* set);
    void AppendName(u8* logBuf, u32* logLen) const;

    std::string_view m_name;
    bool m_leMax = false;
    std::size_t m_bodyOffset = 0;
    std::size_t m_bodySize = 0;
    SecureBytes m_command;
    SecureBytes m_response;
};

// A command that asks for as much reply data as the card has.
class QueryApdu : public Apdu {
public:
    QueryApdu(std::string_view name, ApduHeader header, ByteView data = {}) : Apdu{name, header, data} {
        SetLeMax();
    }
};

// The most data that one piece of a long command can carry besides its framing and `reserved` further bytes.
// Throws TransmitFailedError when that is none.
std::size_t RoomPerExchange(IApduTalker& talker, u32 reserved = 0);

// The rules of a set as they go into a command; nothing for a null set.
SecureBytes Serialised(const IAccessConditions* set);

}  // namespace valcora::TirelLib
