// pcsc-lite differs from Windows in its 64-bit DWORD, its number for the raw protocol, its card states
// (bits, not a sequence) and the size of the ATR in a reader state.
#include "platform/pcsc.h"

#include <winscard.h>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace valcora::platform::pcsc {
namespace {

Result ToResult(LONG result) {
    return static_cast<Result>(result);
}

DWORD ToNativeProtocols(u32 protocols) {
    return (protocols & (kProtocolT0 | kProtocolT1)) |
           ((protocols & kProtocolRaw) != 0 ? SCARD_PROTOCOL_RAW : 0);
}

u32 FromNativeProtocol(DWORD protocol) {
    return protocol == SCARD_PROTOCOL_RAW ? kProtocolRaw : static_cast<u32>(protocol);
}

u32 FromNativeCardState(DWORD bits, DWORD protocol) {
    // pcsc-lite goes on calling a card negotiable after its protocol was chosen.
    if ((bits & SCARD_POWERED) != 0 && protocol != SCARD_PROTOCOL_UNDEFINED) {
        return kCardSpecific;
    }
    constexpr std::pair<DWORD, u32> kFurthestFirst[] = {
        {SCARD_SPECIFIC, kCardSpecific},   {SCARD_NEGOTIABLE, kCardNegotiable}, {SCARD_POWERED, kCardPowered},
        {SCARD_SWALLOWED, kCardSwallowed}, {SCARD_PRESENT, kCardPresent},       {SCARD_ABSENT, kCardAbsent}};
    for (const auto& [bit, state] : kFurthestFirst) {
        if ((bits & bit) != 0) {
            return state;
        }
    }
    return kCardUnknown;
}

// Lends a caller's 32-bit length to one call as a DWORD, and writes it back afterwards.
class NativeLength {
public:
    explicit NativeLength(u32* length)
        : m_length(length), m_native(*length == kAutoAllocate ? SCARD_AUTOALLOCATE : *length) {}
    ~NativeLength() { *m_length = static_cast<u32>(m_native); }
    NativeLength(const NativeLength&) = delete;
    NativeLength& operator=(const NativeLength&) = delete;

    DWORD* Address() { return &m_native; }

private:
    u32* m_length;
    DWORD m_native;
};

}  // namespace

Result EstablishContext(u32 scope, const void* reserved1, const void* reserved2, Context* context) {
    SCARDCONTEXT native = 0;
    const LONG result = SCardEstablishContext(scope, reserved1, reserved2, &native);
    *context = native;
    return ToResult(result);
}

Result ReleaseContext(Context context) {
    return ToResult(SCardReleaseContext(static_cast<SCARDCONTEXT>(context)));
}

Result ListReaders(Context context, const char* groups, char* readers, u32* length) {
    return ToResult(SCardListReaders(static_cast<SCARDCONTEXT>(context), groups, readers,
                                     NativeLength{length}.Address()));
}

Result FreeMemory(Context context, const void* memory) {
    return ToResult(SCardFreeMemory(static_cast<SCARDCONTEXT>(context), memory));
}

Result GetStatusChange(Context context, u32 timeoutMs, ReaderState* states, u32 count) {
    std::vector<SCARD_READERSTATE> natives;
    for (const ReaderState& state : std::span{states, count}) {
        natives.push_back({state.reader, state.userData, state.currentState, state.eventState});
    }
    const LONG result =
        SCardGetStatusChange(static_cast<SCARDCONTEXT>(context), timeoutMs, natives.data(), count);
    for (u32 i = 0; i < count; ++i) {
        states[i].eventState = static_cast<u32>(natives[i].dwEventState);
        states[i].atrLength = static_cast<u32>(std::min<DWORD>(natives[i].cbAtr, sizeof natives[i].rgbAtr));
        std::copy_n(natives[i].rgbAtr, states[i].atrLength, states[i].atr);
    }
    return ToResult(result);
}

Result Connect(Context context, const char* reader, u32 shareMode, u32 preferredProtocols, CardHandle* card,
               u32* activeProtocol) {
    SCARDHANDLE native = 0;
    DWORD protocol = SCARD_PROTOCOL_UNDEFINED;
    const LONG result = SCardConnect(static_cast<SCARDCONTEXT>(context), reader, shareMode,
                                     ToNativeProtocols(preferredProtocols), &native, &protocol);
    *card = native;
    *activeProtocol = FromNativeProtocol(protocol);
    return ToResult(result);
}

Result Reconnect(CardHandle card, u32 shareMode, u32 preferredProtocols, u32 initialization,
                 u32* activeProtocol) {
    DWORD protocol = SCARD_PROTOCOL_UNDEFINED;
    const LONG result = SCardReconnect(static_cast<SCARDHANDLE>(card), shareMode,
                                       ToNativeProtocols(preferredProtocols), initialization, &protocol);
    *activeProtocol = FromNativeProtocol(protocol);
    return ToResult(result);
}

Result Disconnect(CardHandle card, u32 disposition) {
    return ToResult(SCardDisconnect(static_cast<SCARDHANDLE>(card), disposition));
}

Result BeginTransaction(CardHandle card) {
    return ToResult(SCardBeginTransaction(static_cast<SCARDHANDLE>(card)));
}

Result EndTransaction(CardHandle card, u32 disposition) {
    return ToResult(SCardEndTransaction(static_cast<SCARDHANDLE>(card), disposition));
}

Result Status(CardHandle card, char* reader, u32* readerLength, u32* state, u32* protocol, u8* atr,
              u32* atrLength) {
    DWORD nativeState = 0;
    DWORD nativeProtocol = SCARD_PROTOCOL_UNDEFINED;
    const LONG result =
        SCardStatus(static_cast<SCARDHANDLE>(card), reader, NativeLength{readerLength}.Address(),
                    &nativeState, &nativeProtocol, atr, NativeLength{atrLength}.Address());
    *state = FromNativeCardState(nativeState, nativeProtocol);
    *protocol = FromNativeProtocol(nativeProtocol);
    return ToResult(result);
}

Result Transmit(CardHandle card, const ProtocolHeader* commandHeader, const u8* command, u32 commandLength,
                ProtocolHeader* replyHeader, u8* reply, u32* replyLength) {
    const SCARD_IO_REQUEST header{ToNativeProtocols(commandHeader->protocol), sizeof(SCARD_IO_REQUEST)};
    const LONG result = SCardTransmit(static_cast<SCARDHANDLE>(card), &header, command, commandLength,
                                      nullptr, reply, NativeLength{replyLength}.Address());
    if (replyHeader != nullptr) {
        *replyHeader = *commandHeader;
    }
    return ToResult(result);
}

}  // namespace valcora::platform::pcsc
