// The readable trace of commands and replies. It never passes the end of its buffer, never shows the data of
// a command that carries a PIN or a key, and never the data that goes to or comes from a PIN history.
#pragma once

#include <string_view>

#include "core/bytes.h"

namespace valcora {

class ApduTrace {
public:
    // Appends to `buffer` at offset *held. What does not fit is dropped; the last byte stays unused.
    ApduTrace(MutableByteView buffer, u32* held) : m_buffer(buffer), m_held(held) {}

    // Into a caller's buffer of TirelLib::kTraceBufferSize bytes; nowhere unless both are given.
    static ApduTrace IntoCallersBuffer(u8* logBuf, u32* logLen);

    // A command's name, followed by a zero that is not counted.
    void Name(std::string_view name);

    // Decides whether the data of the replies that follow, up to the next command, are hidden.
    void Command(ByteView command);
    // A caller's own wrapping need not encrypt, so it is hidden like the command inside it.
    void ProtectedCommand(ByteView wrapped, ByteView command);
    void ProtectedReply(ByteView wrapped);
    void Reply(ByteView reply);
    void FailedExchange(u32 result);
    // A status word that asks for a further exchange: 61 xx or 6C xx.
    void Status(ByteView statusWord);

private:
    [[nodiscard]] bool HasRoomFor(std::size_t count) const;
    void Prefix(std::string_view prefix);
    void Append(ByteView bytes);
    void CommandLine(std::string_view prefix, ByteView sent, ByteView command);
    void ReplyLine(std::string_view prefix, ByteView reply);
    // `hidden` is a stretch of `bytes`.
    void Line(std::string_view prefix, ByteView bytes, ByteView hidden = {});

    MutableByteView m_buffer;
    u32* m_held;
    bool m_hideReplyData = false;
};

}  // namespace valcora
