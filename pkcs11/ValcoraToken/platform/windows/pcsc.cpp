#include "platform/pcsc.h"

#include <windows.h>
#include <winscard.h>

#include <type_traits>

namespace valcora::platform::pcsc {
namespace {

static_assert(sizeof(ReaderState) == sizeof(SCARD_READERSTATEA) &&
              offsetof(ReaderState, atr) == offsetof(SCARD_READERSTATEA, rgbAtr));
static_assert(sizeof(ProtocolHeader) == sizeof(SCARD_IO_REQUEST));
static_assert(std::is_same_v<Context, SCARDCONTEXT> && std::is_same_v<CardHandle, SCARDHANDLE>);
static_assert(kProtocolRaw == SCARD_PROTOCOL_RAW && kCardSpecific == SCARD_SPECIFIC);

// DWORD has the size of u32 but is another type.
DWORD* AsDword(u32* value) {
    static_assert(sizeof(DWORD) == sizeof(u32));
    return reinterpret_cast<DWORD*>(value);
}

}  // namespace

Result EstablishContext(u32 scope, const void* reserved1, const void* reserved2, Context* context) {
    return SCardEstablishContext(scope, reserved1, reserved2, context);
}

Result ReleaseContext(Context context) {
    return SCardReleaseContext(context);
}

Result ListReaders(Context context, const char* groups, char* readers, u32* length) {
    return SCardListReadersA(context, groups, readers, AsDword(length));
}

Result FreeMemory(Context context, const void* memory) {
    return SCardFreeMemory(context, memory);
}

Result GetStatusChange(Context context, u32 timeoutMs, ReaderState* states, u32 count) {
    return SCardGetStatusChangeA(context, timeoutMs, reinterpret_cast<SCARD_READERSTATEA*>(states), count);
}

Result Connect(Context context, const char* reader, u32 shareMode, u32 preferredProtocols, CardHandle* card,
               u32* activeProtocol) {
    return SCardConnectA(context, reader, shareMode, preferredProtocols, card, AsDword(activeProtocol));
}

Result Reconnect(CardHandle card, u32 shareMode, u32 preferredProtocols, u32 initialization,
                 u32* activeProtocol) {
    return SCardReconnect(card, shareMode, preferredProtocols, initialization, AsDword(activeProtocol));
}

Result Disconnect(CardHandle card, u32 disposition) {
    return SCardDisconnect(card, disposition);
}

Result BeginTransaction(CardHandle card) {
    return SCardBeginTransaction(card);
}

Result EndTransaction(CardHandle card, u32 disposition) {
    return SCardEndTransaction(card, disposition);
}

Result Status(CardHandle card, char* reader, u32* readerLength, u32* state, u32* protocol, u8* atr,
              u32* atrLength) {
    return SCardStatusA(card, reader, AsDword(readerLength), AsDword(state), AsDword(protocol), atr,
                        AsDword(atrLength));
}

Result Transmit(CardHandle card, const ProtocolHeader* commandHeader, const u8* command, u32 commandLength,
                ProtocolHeader* replyHeader, u8* reply, u32* replyLength) {
    return SCardTransmit(card, reinterpret_cast<const SCARD_IO_REQUEST*>(commandHeader), command,
                         commandLength, reinterpret_cast<SCARD_IO_REQUEST*>(replyHeader), reply,
                         AsDword(replyLength));
}

}  // namespace valcora::platform::pcsc
