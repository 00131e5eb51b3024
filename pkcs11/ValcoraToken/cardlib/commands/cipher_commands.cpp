#include "cardlib/commands/cipher_commands.h"

#include <algorithm>

#include "cardlib/commands/data_commands.h"

namespace valcora::TirelLib {
namespace {

constexpr u8 kEncrypt = 0;
constexpr u8 kMac = 2;

constexpr u8 kUnchained = 0;
constexpr u8 kMacContinues = 0;
constexpr u8 kMacEnds = 1;

constexpr u16 kCardLimitsObject = 0x0118;
constexpr u8 kPieceSizeTag = 0x97;
constexpr std::size_t kDefaultPieceSize = 256;

// The pieces of AES operations are traced under this name too.
class OneChunkApdu final : public QueryApdu {
public:
    OneChunkApdu(ApduHeader header, ByteView chainingBlock, ByteView piece)
        : QueryApdu{"DES Operation\r\n", header, ByteWriter{}.Append(chainingBlock).Append(piece).View()} {}
};

std::size_t AnnouncedPieceSize(ByteView cardLimits) {
    std::size_t size = kDefaultPieceSize;
    BasicByteReader<TransmitFailedError> objects{cardLimits};
    while (objects.Remaining() >= 2) {
        const u8 tag = objects.U8();
        const u8 length = objects.U8();
        if (length > objects.Remaining()) {
            break;
        }
        BasicByteReader<TransmitFailedError> value{objects.Take(length)};
        if (tag == kPieceSizeTag && length >= sizeof(u16)) {
            size = value.U16();
        }
    }
    return size;
}

std::size_t AskPieceSize(IApduTalker& talker) {
    GetDataApdu query{kCardLimitsObject};
    const bool answered = query.Transmit(&talker, nullptr, nullptr) == 0 && !query.ResponseData().empty() &&
                          query.GetStatusWord() == kCommandAccepted;
    return answered ? AnnouncedPieceSize(query.ResponseData()) : kDefaultPieceSize;
}

}  // namespace

u32 SplitCipherApdu::Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) {
    const std::size_t pieceSize = PieceSize(*talker);
    BasicByteReader<TransmitFailedError> rest{Body()};
    SecureBytes chainingBlock;
    ByteWriter output;
    u16 statusWord = kCommandAccepted;
    while (!rest.AtEnd()) {
        const ByteView piece = rest.Take(std::min(pieceSize, rest.Remaining()));
        OneChunkApdu chunk{PieceHeader(rest.AtEnd()), chainingBlock, piece};
        if (const u32 failure = chunk.Transmit(talker, logBuf, logLen); failure != 0) {
            return failure;
        }
        statusWord = chunk.GetStatusWord();
        if (statusWord != kCommandAccepted) {
            break;
        }
        if (Header().p1 == kMac) {
            output = {};
        }
        output.Append(chunk.ResponseData());
        if (!rest.AtEnd()) {
            chainingBlock = SecureCopy(ChainingBlock(piece, chunk.ResponseData()));
        }
    }
    SetResponse(output.View(), statusWord);
    return 0;
}

// The card's own limit is used as announced, also when it is not a whole number of blocks.
std::size_t SplitCipherApdu::PieceSize(IApduTalker& talker) const {
    const std::size_t cardLimit =
        Body().size() > kDefaultPieceSize ? AskPieceSize(talker) : kDefaultPieceSize;
    const std::size_t room = RoomPerExchange(talker, m_blockSize);
    const std::size_t size = std::min(cardLimit, room - room % m_blockSize);
    if (size < m_blockSize) {
        throw TransmitFailedError{};
    }
    return size;
}

ApduHeader SplitCipherApdu::PieceHeader(bool last) const {
    ApduHeader header = Header();
    if (header.p1 == kMac) {
        header.p2 = last && header.p2 == kMacEnds ? kMacEnds : kMacContinues;
    }
    return header;
}

ByteView SplitCipherApdu::ChainingBlock(ByteView previousInput, ByteView previousOutput) const {
    const u8 operation = Header().p1;
    if (operation != kMac && Header().p2 == kUnchained) {
        return {};
    }
    const ByteView source = operation == kMac || operation == kEncrypt ? previousOutput : previousInput;
    if (source.size() < m_blockSize) {
        throw TransmitFailedError{};
    }
    return operation == kMac ? source.first(m_blockSize) : source.last(m_blockSize);
}

}  // namespace valcora::TirelLib
