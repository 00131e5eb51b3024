// Commands whose data may not fit into one exchange.
#pragma once

#include "cardlib/commands/apdu.h"

namespace valcora::TirelLib {

// The most data that one piece can carry besides its framing and `reserved` further bytes.
// Throws TransmitFailedError when that is none.
std::size_t RoomPerExchange(IApduTalker& talker, u32 reserved = 0);

// Sends its body by ISO 7816-4 command chaining, and stops at the first piece that the card refuses.
// The reply is the last status word alone. Without a body it sends the bare header once.
class ChainedApdu : public Apdu {
public:
    u32 Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) final;

protected:
    ChainedApdu(std::string_view name, ApduHeader header, ByteView data = {})
        : Apdu{name, header, data}, m_chunkName(name) {}

    // For a command whose pieces are traced under another name than its own.
    void SetChunkName(std::string_view name) { m_chunkName = name; }

private:
    std::string_view m_chunkName;
};

}  // namespace valcora::TirelLib
