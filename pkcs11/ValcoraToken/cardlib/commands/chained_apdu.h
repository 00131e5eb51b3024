// Commands whose data may not fit into one exchange.
#pragma once

#include <algorithm>

#include "cardlib/commands/apdu.h"

namespace valcora::TirelLib {

// One piece of a chained command.
template <CommandName Name>
class ChunkApdu final : public Apdu {
public:
    static constexpr std::string_view kName = Name;

    ChunkApdu(ApduHeader header, ByteView piece, bool more)
        : Apdu{kName, {more ? cla::kChained : cla::kIso, header.ins, header.p1, header.p2}, piece} {}
};

// Sends its body by ISO 7816-4 command chaining, and stops at the first piece that the card refuses.
// The reply is the last status word alone. Without a body it sends the bare header once.
template <class Chunk>
class ChainedApdu : public Apdu {
public:
    u32 Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) final {
        const std::size_t room = RoomPerExchange(*talker);
        BasicByteReader<TransmitFailedError> rest{Body()};
        u16 statusWord = kCommandAccepted;
        do {
            const ByteView piece = rest.Take(std::min(room, rest.Remaining()));
            Chunk chunk{Header(), piece, !rest.AtEnd()};
            if (const u32 failure = chunk.Transmit(talker, logBuf, logLen); failure != 0) {
                return failure;
            }
            statusWord = chunk.GetStatusWord();
        } while (statusWord == kCommandAccepted && !rest.AtEnd());
        SetResponse({}, statusWord);
        return 0;
    }

protected:
    // A trace shows the pieces only, under their own name.
    explicit ChainedApdu(ApduHeader header, std::string_view name = Chunk::kName) : Apdu{name, header} {}
};

}  // namespace valcora::TirelLib
