// DES and AES on data of any length.
#pragma once

#include "cardlib/commands/apdu.h"

namespace valcora::TirelLib {

// Cuts its data into pieces that the card and the reader can take, each an operation of its own, and carries
// the chaining value from one into the next. The reply is that of one long operation.
class SplitCipherApdu : public Apdu {
public:
    // Throws TransmitFailedError, and sends no further piece, when the card announces pieces shorter than a
    // block or answers with less than the block that the next piece must start with.
    u32 Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) final;

protected:
    SplitCipherApdu(std::string_view name, u32 blockSize, u8 operation, u8 option, Input data)
        : Apdu{name, {cla::kCard, ins::kCipher, operation, option}, data.Required()},
          m_blockSize(blockSize) {}

private:
    [[nodiscard]] std::size_t PieceSize(IApduTalker& talker) const;
    [[nodiscard]] ApduHeader PieceHeader(bool last) const;
    [[nodiscard]] ByteView ChainingBlock(ByteView previousInput, ByteView previousOutput) const;

    u32 m_blockSize;
};

template <CommandName Name, u32 BlockSize>
class BlockCipherApdu final : public SplitCipherApdu {
public:
    BlockCipherApdu(u8 operation, u8 option, Input data)
        : SplitCipherApdu{Name, BlockSize, operation, option, data} {}
};

using DesApdu = BlockCipherApdu<"DES Operation\r\n", 8>;
using AesApdu = BlockCipherApdu<"AES Operation\r\n", 16>;

}  // namespace valcora::TirelLib
