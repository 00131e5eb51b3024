#include "cardlib/commands/chained_apdu.h"

#include <algorithm>

#include "valcora/talker.h"

namespace valcora::TirelLib {
namespace {

constexpr u32 kFramingSize = 12;

}  // namespace

std::size_t RoomPerExchange(IApduTalker& talker, u32 reserved) {
    const u32 overhead = kFramingSize + reserved;
    const u32 limit = std::min(SendLimit(talker), talker.GetMaxRecvSize());
    if (limit <= overhead) {
        throw TransmitFailedError{};
    }
    return limit - overhead;
}

u32 ChainedApdu::Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) {
    const std::size_t room = RoomPerExchange(*talker);
    BasicByteReader<TransmitFailedError> rest{Body()};
    u16 statusWord = kSuccess;
    do {
        const ByteView piece = rest.Take(std::min(room, rest.Remaining()));
        ApduHeader header = Header();
        header.cla = rest.AtEnd() ? cla::kIso : cla::kChained;
        Apdu chunk{m_chunkName, header, piece};
        if (const u32 failure = chunk.Transmit(talker, logBuf, logLen); failure != 0) {
            return failure;
        }
        statusWord = chunk.GetStatusWord();
    } while (statusWord == kSuccess && !rest.AtEnd());
    SetResponse({}, statusWord);
    return 0;
}

}  // namespace valcora::TirelLib
