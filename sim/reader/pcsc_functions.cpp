// The system's PC/SC functions, as far as the library calls them, on top of the stand-in service. Replacing
// these and not the platform layer keeps that layer under test.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "native_pcsc.h"
#include "sim/reader/message.h"

using namespace valcora;
using namespace valcora::sim;

namespace {

// The T0 and T1 bits pass unchanged, so a mask of both stays 3. The raw bit is translated, and
// bits other than these three are dropped.
u32 FromNativeProtocols(DWORD protocols) {
    const u32 raw = (protocols & SCARD_PROTOCOL_RAW) != 0 ? pcsc::kProtocolRaw : 0;
    return static_cast<u32>(protocols & (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)) | raw;
}

// Expects a single protocol, not a mask: raw combined with another bit would pass through
// untranslated. The 0 of a failed answer stays 0.
DWORD ToNativeProtocol(u32 protocol) {
    return protocol == pcsc::kProtocolRaw ? SCARD_PROTOCOL_RAW : protocol;
}

// SCARD_LEAVE_CARD is 0, so a call that has no disposition leaves the field at 0, as Numbers asks.
Message Request(Call call, u64 handle, DWORD disposition = SCARD_LEAVE_CARD) {
    return {{.handle = handle, .call = call, .disposition = static_cast<u32>(disposition)}};
}

LONG ResultOf(const Message& answer) {
    return static_cast<LONG>(answer.result);
}

// A null buffer only asks for the length.
template <class Sequence, class Element>
LONG CopyOut(const Sequence& value, Element* buffer, DWORD* length) {
    // Has to be worked out before the next line overwrites the caller's room with the true length.
    // With 5 elements and room for 3, the caller gets SCARD_E_INSUFFICIENT_BUFFER, a length of 5
    // and an untouched buffer, and can try again with enough room.
    const bool fits = value.size() <= *length;
    *length = static_cast<DWORD>(value.size());
    if (buffer == nullptr) {
        return SCARD_S_SUCCESS;
    }
    if (!fits) {
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::ranges::copy(value, buffer);
    return SCARD_S_SUCCESS;
}

// The common part of connecting and reconnecting. Takes the request by value, because it fills in
// the share mode and the protocols. Any other share mode, such as direct, is refused before the
// service is asked, and the outputs stay as they were.
LONG Negotiate(Message request, DWORD shareMode, DWORD protocols, SCARDHANDLE* card, DWORD* activeProtocol) {
    if (shareMode != SCARD_SHARE_SHARED && shareMode != SCARD_SHARE_EXCLUSIVE) {
        return SCARD_E_INVALID_VALUE;
    }
    request.shareMode = static_cast<u32>(shareMode);
    request.protocol = FromNativeProtocols(protocols);
    const Message answer = AskService(request);
    // Reconnecting passes null here, since the caller goes on with the handle it has. The outputs
    // are written even if the call failed; an answer made by Failure sets them to 0.
    if (card != nullptr) {
        *card = static_cast<SCARDHANDLE>(answer.handle);
    }
    *activeProtocol = ToNativeProtocol(answer.protocol);
    return ResultOf(answer);
}

}  // namespace

LONG SCardEstablishContext(DWORD /*scope*/, LPCVOID /*reserved1*/, LPCVOID /*reserved2*/,
                           SCARDCONTEXT* context) {
    // There is no context yet, so the request carries 0 and the new handle comes back in the
    // answer.
    const Message answer = AskService(Request(Call::EstablishContext, 0));
    *context = static_cast<SCARDCONTEXT>(answer.handle);
    return ResultOf(answer);
}

LONG SCardReleaseContext(SCARDCONTEXT context) {
    return ResultOf(AskService(Request(Call::ReleaseContext, context)));
}

// Every call asks the service anew, so a caller that first asks for the length and then for the
// names makes two requests.
LONG SCardListReaders(SCARDCONTEXT context, LPCSTR /*groups*/, LPSTR readers, DWORD* length) {
    const Message answer = AskService(Request(Call::ListReaders, context));
    if (answer.result != pcsc::kSuccess) {
        return ResultOf(answer);
    }
    // Each name already has its terminator; one more ends the list. A single reader "A" gives 3
    // bytes, and no reader at all gives 1.
    const std::string list = answer.reader + '\0';
    // In this mode the argument is really the address of a char*, so the pointer to the new block
    // is stored there and the names go into the block. It must come from malloc, because
    // SCardFreeMemory hands it to free. SCARD_AUTOALLOCATE is the largest DWORD, so CopyOut finds
    // room enough and then replaces it with the true length.
    if (readers != nullptr && *length == SCARD_AUTOALLOCATE) {
        auto* const allocated = static_cast<char*>(std::malloc(list.size()));
        std::memcpy(readers, &allocated, sizeof allocated);
        readers = allocated;
    }
    return CopyOut(list, readers, length);
}

// Frees also when a failure was injected, so that the leak checker reports only the caller's leaks.
LONG SCardFreeMemory(SCARDCONTEXT context, LPCVOID memory) {
    std::free(const_cast<void*>(memory));
    return ResultOf(AskService(Request(Call::FreeMemory, context)));
}

LONG SCardGetStatusChange(SCARDCONTEXT context, DWORD timeoutMs, SCARD_READERSTATE* states, DWORD count) {
    // The library watches one reader at a time.
    if (count != 1 || states->szReader == nullptr) {
        return SCARD_E_INVALID_VALUE;
    }
    Message request = Request(Call::GetStatusChange, context);
    request.reader = states->szReader;
    request.state = static_cast<u32>(states->dwCurrentState);
    request.timeoutMs = static_cast<u32>(timeoutMs);
    const Message answer = AskService(request);
    if (answer.state == 0) {  // The call failed before the reader was looked at.
        return ResultOf(answer);
    }
    states->dwEventState = answer.state;
    // The ATR is cut to the room in the caller's structure. The result is returned only after the
    // state and ATR are stored, so a call that fails after looking at the reader still reports
    // them.
    states->cbAtr = static_cast<DWORD>(std::min(answer.data.size(), sizeof states->rgbAtr));
    std::copy_n(answer.data.begin(), states->cbAtr, states->rgbAtr);
    return ResultOf(answer);
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD protocols, SCARDHANDLE* card,
                  DWORD* activeProtocol) {
    Message request = Request(Call::Connect, context);
    request.reader = reader;
    return Negotiate(request, shareMode, protocols, card, activeProtocol);
}

LONG SCardReconnect(SCARDHANDLE card, DWORD shareMode, DWORD protocols, DWORD initialization,
                    DWORD* activeProtocol) {
    // The initialization travels in the disposition field.
    return Negotiate(Request(Call::Reconnect, card, initialization), shareMode, protocols, nullptr,
                     activeProtocol);
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
    return ResultOf(AskService(Request(Call::Disconnect, card, disposition)));
}

LONG SCardBeginTransaction(SCARDHANDLE card) {
    return ResultOf(AskService(Request(Call::BeginTransaction, card)));
}

LONG SCardEndTransaction(SCARDHANDLE card, DWORD disposition) {
    return ResultOf(AskService(Request(Call::EndTransaction, card, disposition)));
}

LONG SCardStatus(SCARDHANDLE card, LPSTR reader, DWORD* readerLength, DWORD* state, DWORD* protocol,
                 BYTE* atr, DWORD* atrLength) {
    const Message answer = AskService(Request(Call::Status, card));
    if (answer.result != pcsc::kSuccess) {
        return ResultOf(answer);
    }
    *state = kNativeCardInUse;
    *protocol = ToNativeProtocol(answer.protocol);
    // The length includes the terminator: a name of 3 characters needs 4. If the name does not
    // fit, the ATR and its length stay untouched, though the state and protocol are already set.
    const LONG result = CopyOut(answer.reader + '\0', reader, readerLength);
    return result != SCARD_S_SUCCESS ? result : CopyOut(answer.data, atr, atrLength);
}

LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* commandHeader, const BYTE* command,
                   DWORD commandLength, SCARD_IO_REQUEST* /*replyHeader*/, BYTE* reply, DWORD* replyLength) {
    Message request = Request(Call::Transmit, card);
    request.protocol = FromNativeProtocols(commandHeader->dwProtocol);
    // The reply length works both ways: here it tells the service the room, and CopyOut later
    // replaces it with the reply's true size. After a failure it keeps the caller's value.
    request.capacity = static_cast<u32>(*replyLength);
    request.data.assign(command, command + commandLength);
    const Message answer = AskService(request);
    return answer.result != pcsc::kSuccess ? ResultOf(answer) : CopyOut(answer.data, reply, replyLength);
}
