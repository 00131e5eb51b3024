#include "cardlib/transport/secure_messaging.h"

#include <algorithm>
#include <functional>

#include "cardlib/command_format.h"
#include "cardlib/errors.h"
#include "cardlib/transport/ber_length.h"
#include "cardlib/transport/command_fields.h"

namespace valcora {
namespace {

using TirelLib::SecureMessagingError;
using Reader = BasicByteReader<SecureMessagingError>;
using Chain = SecureArray<kDesBlockSize>;

constexpr u8 kClaProtected = 0x0C;
constexpr u8 kTagCipher = 0x87;
constexpr u8 kTagMac = 0x8E;
constexpr u8 kTagLe = 0x97;
constexpr u8 kTagStatus = 0x99;
constexpr u8 kPaddingIndicator = 0x01;
constexpr u8 kPaddingMarker = 0x80;

constexpr std::size_t kKeySize = 2 * kDesKeySize;
constexpr std::size_t kMaxBodySize = 0xFFFF;
constexpr u32 kCounterStep = 2;
// What the card expects to be added to the Le of a command without data. The sum wraps.
constexpr u16 kReplyOverhead = 26;

class TwoKeyDes {
public:
    explicit TwoKeyDes(ByteView key) {
        m_first.SetKey(key.first(kDesKeySize));
        m_second.SetKey(key.last(kDesKeySize));
    }

    void EncryptSingle(MutableDesBlockView block) const { m_first.EncryptBlock(block); }
    void Encrypt(MutableDesBlockView block) const {
        m_first.EncryptBlock(block);
        m_second.DecryptBlock(block);
        m_first.EncryptBlock(block);
    }
    void Decrypt(MutableDesBlockView block) const {
        m_first.DecryptBlock(block);
        m_second.EncryptBlock(block);
        m_first.DecryptBlock(block);
    }

private:
    DesCipher m_first;
    DesCipher m_second;
};

ByteView EncryptionKey(const SecureMessagingContext& context) {
    return ByteView{context.sessionKeys}.first(kKeySize);
}

ByteView MacKey(const SecureMessagingContext& context) {
    return ByteView{context.sessionKeys}.last(kKeySize);
}

SecureBytes Padded(ByteView data) {
    const std::size_t zeros = kDesBlockSize - 1 - data.size() % kDesBlockSize;
    return ByteWriter{}.Append(data).U8(kPaddingMarker).Fill(zeros, 0).Take();
}

ByteView Unpadded(ByteView padded) {
    const auto marker = std::find_if(padded.rbegin(), padded.rend(), [](u8 byte) { return byte != 0; });
    if (marker == padded.rend() || *marker != kPaddingMarker) {
        throw SecureMessagingError{};
    }
    return {padded.begin(), std::prev(marker.base())};
}

enum class EcbMode { Encrypt, Decrypt };

void SmEcb(EcbMode mode, ByteView key, MutableByteView blocks) {
    const TwoKeyDes des{key};
    for (; !blocks.empty(); blocks = blocks.subspan(kDesBlockSize)) {
        if (mode == EcbMode::Encrypt) {
            des.Encrypt(blocks.first<kDesBlockSize>());
        } else {
            des.Decrypt(blocks.first<kDesBlockSize>());
        }
    }
}

enum class MacMode { Continue, Finish };

// Pads `data` and runs it into the MAC. The padding is done here because an old card's MAC depends on the
// length before it: when that is whole blocks, the last of them is triple-enciphered as well.
void SmCbcCore(MacMode mode, ByteView key, ByteView data, Chain& chain, bool newCard) {
    const TwoKeyDes des{key};
    const SecureBytes padded = Padded(data);
    for (std::size_t end = kDesBlockSize; end <= padded.size(); end += kDesBlockSize) {
        const ByteView block = ByteView{padded}.first(end).last(kDesBlockSize);
        std::ranges::transform(chain, block, chain.begin(), std::bit_xor<u8>{});
        if (mode == MacMode::Finish && (end == padded.size() || (!newCard && end == data.size()))) {
            des.Encrypt(chain);
        } else {
            des.EncryptSingle(chain);
        }
    }
}

// Takes the same time wherever the two differ.
bool SameMac(ByteView received, const Chain& computed) {
    u8 difference = 0;
    for (std::size_t i = 0; i < computed.size(); ++i) {
        difference |= static_cast<u8>(received[i] ^ computed[i]);
    }
    return difference == 0;
}

void DeriveFromCounter(SecureMessagingContext& context) {
    const SecureBytes mask = ByteWriter{}.U32(0).U32(context.counter).U32(0).U32(~context.counter).Take();
    for (std::size_t i = 0; i < context.keys.size(); ++i) {
        context.sessionKeys[i] = context.keys[i] ^ mask[i % kKeySize];
    }
}

void Deliver(ByteView message, u8* out, u32* outLen) {
    const u32 capacity = std::exchange(*outLen, LengthOf(message));
    if (message.size() > capacity) {
        throw TirelLib::SecureMessagingBufferTooSmallError{};
    }
    std::ranges::copy(message, out);
}

ReplyKind KindOf(const CommandFields& command) {
    if (command.data.empty()) {
        return command.le.empty() ? ReplyKind::HeaderOnly : ReplyKind::LeOnly;
    }
    return command.le.empty() ? ReplyKind::DataOnly : ReplyKind::DataAndLe;
}

u16 CheckedLength(std::size_t length) {
    if (length > kMaxBodySize) {
        throw SecureMessagingError{};
    }
    return static_cast<u16>(length);
}

ByteWriter DataObjectsOf(const CommandFields& command, ByteView encryptionKey) {
    ByteWriter objects;
    if (!command.data.empty()) {
        SecureBytes cipher = Padded(command.data);
        SmEcb(EcbMode::Encrypt, encryptionKey, cipher);
        WriteBerLength(objects.U8(kTagCipher), CheckedLength(sizeof kPaddingIndicator + cipher.size()));
        objects.U8(kPaddingIndicator).Append(cipher);
    }
    if (!command.le.empty()) {
        objects.U8(kTagLe).U8(LowByte(LengthOf(command.le))).Append(command.le);
    }
    return objects;
}

Chain CommandMac(const SecureMessagingContext& context, ByteView header, ByteView objects, bool newCard) {
    Chain mac = context.chain;
    if (objects.empty()) {
        SmCbcCore(MacMode::Finish, MacKey(context), header, mac, newCard);
    } else {
        SmCbcCore(MacMode::Continue, MacKey(context), header, mac, newCard);
        SmCbcCore(MacMode::Finish, MacKey(context), objects, mac, newCard);
    }
    return mac;
}

ByteView TakeObject(Reader& reader, u8 tag) {
    if (reader.U8() != tag) {
        throw SecureMessagingError{};
    }
    return reader.Take(ReadBerLength(reader));
}

ByteView TakeObject(Reader& reader, u8 tag, std::size_t size) {
    const ByteView value = TakeObject(reader, tag);
    if (value.size() != size) {
        throw SecureMessagingError{};
    }
    return value;
}

// Reads the status word and the MAC, which covers all of `reply` before it. What follows the MAC is the
// transport's own status word; nothing protects it, so it is not used.
ByteView TakeVerifiedStatus(SecureMessagingContext& context, ByteView reply, Reader& reader, bool newCard) {
    const ByteView status = TakeObject(reader, kTagStatus, TirelLib::kStatusWordSize);
    const ByteView covered = reply.first(reply.size() - reader.Remaining());
    SmCbcCore(MacMode::Finish, MacKey(context), covered, context.chain, newCard);
    if (!SameMac(TakeObject(reader, kTagMac, kDesBlockSize), context.chain)) {
        throw SecureMessagingError{};
    }
    return status;
}

SecureBytes UnwrapStatusResponse(SecureMessagingContext& context, ByteView reply, bool newCard) {
    Reader reader{reply};
    return SecureCopy(TakeVerifiedStatus(context, reply, reader, newCard));
}

SecureBytes UnwrapDataResponse(SecureMessagingContext& context, ByteView reply, bool newCard) {
    if (Reader{reply}.U8() != kTagCipher) {
        return UnwrapStatusResponse(context, reply, newCard);
    }
    Reader reader{reply};
    Reader cipher{TakeObject(reader, kTagCipher)};
    if (cipher.U8() != kPaddingIndicator || cipher.AtEnd() || cipher.Remaining() % kDesBlockSize != 0) {
        throw SecureMessagingError{};
    }
    const ByteView status = TakeVerifiedStatus(context, reply, reader, newCard);

    SecureBytes padded = SecureCopy(cipher.Rest());
    SmEcb(EcbMode::Decrypt, EncryptionKey(context), padded);
    return ByteWriter{}.Append(Unpadded(padded)).Append(status).Take();
}

}  // namespace

void SetSecureMessagingKeys(SecureMessagingContext& context,
                            std::span<const u8, TirelLib::kSecureMessagingKeysSize> keys) {
    std::ranges::copy(keys, context.keys.begin());
    context.chain = {};
}

void DeriveSessionKeys(SecureMessagingContext& context, u32 startValue) {
    context.counter = startValue;
    context.chain = {};
    DeriveFromCounter(context);
}

void RollSessionKeys(SecureMessagingContext& context) {
    context.counter += kCounterStep;
    DeriveFromCounter(context);
}

ReplyKind WrapCommand(SecureMessagingContext& context, ByteView command, u8* out, u32* outLen, bool newCard) {
    const auto fields = SplitCommand(command);
    if (!fields || fields->shortForm) {
        throw SecureMessagingError{};
    }
    const ReplyKind kind = KindOf(*fields);

    ByteWriter wrapped;
    wrapped.U8(fields->header[0] | kClaProtected).Append(fields->header.subspan(1));
    ByteWriter body = DataObjectsOf(*fields, EncryptionKey(context));
    const Chain mac = CommandMac(context, wrapped.View(), body.View(), newCard);
    body.U8(kTagMac).U8(kDesBlockSize).Append(mac);

    wrapped.U8(0).U16(CheckedLength(body.Size())).Append(body.View());
    if (kind == ReplyKind::LeOnly) {
        wrapped.U16(static_cast<u16>(Reader{fields->le}.U16() + kReplyOverhead));
    } else if (kind != ReplyKind::DataOnly) {
        wrapped.U16(0);
    }
    Deliver(wrapped.View(), out, outLen);

    context.chain = mac;
    if (context.roll) {
        RollSessionKeys(context);
    }
    return kind;
}

void UnwrapResponse(SecureMessagingContext& context, ReplyKind kind, ByteView reply, u8* out, u32* outLen,
                    bool newCard) {
    const bool mayHoldData = kind == ReplyKind::LeOnly || kind == ReplyKind::DataAndLe;
    Deliver(mayHoldData ? UnwrapDataResponse(context, reply, newCard)
                        : UnwrapStatusResponse(context, reply, newCard),
            out, outLen);
    if (context.roll) {
        RollSessionKeys(context);
    }
}

}  // namespace valcora
