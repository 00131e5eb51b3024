#include "cardlib/transport/pcsc_talker.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "cardlib/transport/dispatch.h"
#include "cardlib/transport/virtual_channel.h"
#include "core/error_handling.h"
#include "platform/session.h"

namespace valcora {
namespace {

using namespace TirelLib;

struct Protocol {
    u8 maskBit;
    u32 platformValue;
};

constexpr Protocol kProtocols[] = {
    {kProtocolT0, pcsc::kProtocolT0}, {kProtocolT1, pcsc::kProtocolT1}, {kProtocolRaw, pcsc::kProtocolRaw}};

constexpr std::size_t kStatusReaderNameSize = 200;
constexpr u32 kWindows2000 = 5;

bool IsPreWindows2000() {
    const auto version = platform::QueryWindowsVersion();
    return version && version->majorVersion < kWindows2000;
}

void ThrowOnFailedListing(pcsc::Result result) {
    if (result == pcsc::kNoReadersAvailable) {
        throw ListReadersNoReadersAvailableError{};
    }
    if (result != pcsc::kSuccess) {
        throw ListReadersFailedError{};
    }
}

// The names of a reader list with their terminators, but without the empty name that closes it.
std::string_view NamesOf(std::string_view list) {
    std::size_t size = 0;
    for (std::size_t end = list.find('\0'); end != std::string_view::npos && end != size;
         end = list.find('\0', size)) {
        size = end + 1;
    }
    return list.substr(0, size);
}

u32 EventCountOf(u32 state, bool fullWord) {
    return fullWord ? state & pcsc::kStateEventCountMask : i32{static_cast<std::int16_t>(state >> 16)};
}

}  // namespace

PcscTalker::PcscTalker(bool allowVirtualChannel)
    : m_isPreWin2000(IsPreWindows2000()), m_useVirtualChannel(JoinVirtualChannel(allowVirtualChannel)) {}

// The service-down mark ends the talker's work, not its hold on the reader: a connection left behind keeps
// its transaction, and every other process waits for that.
PcscTalker::~PcscTalker() {
    if (m_card != 0) {
        IgnoringAllErrors([&] { LeaveCard(); });
    }
    if (m_context != 0) {
        IgnoringAllErrors([&] { ReleaseContext(); });
    }
}

void PcscTalker::RequireService() const {
    if (m_serviceDown) {
        throw ReaderDisconnectedError{};
    }
}

void PcscTalker::RequireConnection() const {
    RequireService();
    if (m_card == 0) {
        throw ReaderNotOpenError{};
    }
}

const char* PcscTalker::RequireReaderName() const {
    if (!m_readerName) {
        throw ReaderNameNotSetError{};
    }
    return m_readerName->c_str();
}

void PcscTalker::SetReaderName(const char* name) {
    Operation([&] {
        if (m_readerName) {
            throw ReaderNameAlreadySetError{};
        }
        if (name == nullptr) {
            throw MissingParametersError{};
        }
        m_readerName = name;
    });
}

void PcscTalker::EstablishContext() {
    if (m_context != 0) {
        return;
    }
    pcsc::Context context = 0;
    if (DispatchSCardEstablishContext(&context, m_useVirtualChannel) != pcsc::kSuccess) {
        throw EstablishContextFailedError{};
    }
    m_context = context;
}

void PcscTalker::ReleaseContext() {
    if (DispatchSCardReleaseContext(m_context, m_useVirtualChannel) != pcsc::kSuccess) {
        throw ReleaseContextFailedError{};
    }
    m_context = 0;
}

u32 PcscTalker::ListReaders(char* buf, u32* len) {
    return Operation([&] {
        RequireService();
        if (len == nullptr) {
            throw ListReadersFailedError{};
        }
        EstablishContext();
        if (buf != nullptr) {
            CopyReaderList(buf, len);
            return u32{0};
        }
        u32 length = 0;
        ThrowOnFailedListing(DispatchSCardListReaders(m_context, nullptr, &length, m_useVirtualChannel));
        return *len = length;
    });
}

void PcscTalker::CopyReaderList(char* buf, u32* len) {
    char* list = nullptr;
    u32 length = pcsc::kAutoAllocate;
    ThrowOnFailedListing(
        DispatchSCardListReaders(m_context, reinterpret_cast<char*>(&list), &length, m_useVirtualChannel));
    if (list == nullptr) {
        throw ListReadersFailedError{};
    }
    ClosingWith(
        [&] {
            if (length > *len) {
                *len = length;
                throw ListReadersBufferTooShortError{};
            }
            std::fill_n(buf, *len, '\0');
            *len = static_cast<u32>(NamesOf({list, length}).copy(buf, *len));
        },
        [&] {
            if (DispatchSCardFreeMemory(m_context, list, m_useVirtualChannel) != pcsc::kSuccess) {
                throw FreeMemoryFailedError{};
            }
        });
}

u32 PcscTalker::PreferredProtocols(u8 protocolMask) {
    u32 preferred = 0;
    for (const Protocol& protocol : kProtocols) {
        if ((protocolMask & protocol.maskBit) != 0) {
            preferred |= protocol.platformValue;
        }
    }
    return preferred;
}

void PcscTalker::RecordProtocol(u32 activeProtocol) {
    const auto* protocol = std::ranges::find(kProtocols, activeProtocol, &Protocol::platformValue);
    if (protocol == std::end(kProtocols)) {
        throw UndefinedProtocolError{};
    }
    m_protocol = protocol->maskBit;
}

void PcscTalker::FinishConnecting(u32 activeProtocol) {
    RecordProtocol(activeProtocol);
    if (m_smEnabled) {
        ProbeCardVersion();
    }
}

void PcscTalker::ForgetConnection() {
    m_card = 0;
    m_cardVersionKnown = false;
}

void PcscTalker::Connect(u8 protocolMask, bool shared, bool failIfOpen) {
    Operation([&] {
        RequireService();
        if (m_card != 0) {
            if (failIfOpen) {
                throw ReaderAlreadyOpenError{};
            }
            // A handle that cannot even be closed must not stand in the way of a new one.
            DispatchSCardDisconnect(m_card, pcsc::kLeaveCard, m_useVirtualChannel);
            ForgetConnection();
        }
        const char* const reader = RequireReaderName();
        EstablishContext();

        pcsc::CardHandle card = 0;
        u32 protocol = 0;
        if (DispatchSCardConnect(m_context, reader, shared, PreferredProtocols(protocolMask), &card,
                                 &protocol, m_useVirtualChannel) != pcsc::kSuccess) {
            throw ReaderConnectFailedError{};
        }
        m_card = card;
        FinishConnecting(protocol);
    });
}

void PcscTalker::Reconnect(u8 protocolMask, bool shared) {
    Operation([&] {
        RequireConnection();
        u32 protocol = 0;
        if (DispatchSCardReconnect(m_card, shared, PreferredProtocols(protocolMask), &protocol,
                                   m_useVirtualChannel) != pcsc::kSuccess) {
            throw ReaderReconnectFailedError{};
        }
        FinishConnecting(protocol);
    });
}

void PcscTalker::ResetCard(bool reset, u8 protocolMask, bool shared) {
    Operation([&] {
        RequireConnection();
        u32 protocol = 0;
        // Never over the channel, whose reconnect is only known to leave the card alone.
        if (pcsc::Reconnect(m_card, ShareMode(shared), PreferredProtocols(protocolMask),
                            reset ? pcsc::kResetCard : pcsc::kUnpowerCard, &protocol) != pcsc::kSuccess) {
            throw ReaderReconnectFailedError{};
        }
        FinishConnecting(protocol);
    });
}

void PcscTalker::Disconnect() {
    Operation([&] {
        RequireConnection();
        LeaveCard();
    });
}

void PcscTalker::LeaveCard() {
    const pcsc::Result result = DispatchSCardDisconnect(m_card, pcsc::kLeaveCard, m_useVirtualChannel);
    if (result != pcsc::kSuccess && result != pcsc::kCardWasRemoved) {
        throw ReaderDisconnectFailedError{};
    }
    ForgetConnection();
}

void PcscTalker::DisconnectReset() {
    Operation([&] {
        RequireConnection();
        if (DispatchSCardDisconnect(m_card, pcsc::kResetCard, m_useVirtualChannel) != pcsc::kSuccess) {
            throw ReaderDisconnectFailedError{};
        }
        ForgetConnection();
    });
}

u32 PcscTalker::GetATR(u8* buf, u32* len) {
    return Operation([&] {
        RequireService();
        if (buf == nullptr || len == nullptr) {
            throw MissingParametersError{};
        }
        EstablishContext();
        pcsc::ReaderState state{.reader = RequireReaderName(), .currentState = pcsc::kStateUnaware};
        if (DispatchSCardGetStatusChange(m_context, 0, &state, m_useVirtualChannel) != pcsc::kSuccess ||
            state.atrLength > sizeof state.atr) {
            throw GetATRFailedError{};
        }
        if (state.atrLength > *len) {
            throw GetATRBufferTooShortError{};
        }
        std::fill_n(buf, *len, u8{0});
        std::copy_n(state.atr, state.atrLength, buf);
        return *len = state.atrLength;
    });
}

// The channel has no status query, so this one always goes to the platform.
pcsc::Result PcscTalker::QueryCardStatus(u32& state) const {
    std::array<char, kStatusReaderNameSize> reader{};
    std::array<u8, pcsc::kMaxAtrSize> atr{};
    u32 readerLength = reader.size();
    u32 atrLength = atr.size();
    u32 protocol = 0;
    return pcsc::Status(m_card, reader.data(), &readerLength, &state, &protocol, atr.data(), &atrLength);
}

u32 PcscTalker::GetCardState() {
    return Operation([&] {
        RequireConnection();
        u32 state = 0;
        if (QueryCardStatus(state) != pcsc::kSuccess) {
            throw CardStatusFailedError{};
        }
        return state;
    });
}

bool PcscTalker::WaitForCardEvent(u32 timeoutMs, u32* eventCount, u32* cardPresent, bool fullWord) {
    return Operation([&] {
        RequireService();
        m_readerState.reader = RequireReaderName();
        EstablishContext();

        const u32 oldState = m_readerState.currentState;
        m_readerState.atrLength = 0;
        const pcsc::Result result =
            DispatchSCardGetStatusChange(m_context, timeoutMs, &m_readerState, m_useVirtualChannel);
        if (result == pcsc::kSystemInvalidHandle) {
            throw WaitForCardEventInvalidHandle{};
        }
        const u32 newState = m_readerState.eventState;
        if (eventCount != nullptr) {
            *eventCount = EventCountOf(newState, fullWord);
        }
        ThrowOnFailedWait(result);

        m_readerState.currentState = newState;
        const bool present = (newState & pcsc::kStatePresent) != 0;
        if (cardPresent != nullptr) {
            *cardPresent = present ? 1 : 0;
        }
        if (result != pcsc::kSuccess || !IsChange(oldState, newState)) {
            throw WaitForCardEventTimeoutReachedError{};
        }
        return present;
    });
}

u16 PcscTalker::CardEventCount() {
    return Operation([&] {
        RequireService();
        EstablishContext();
        // A state the caller is unaware of is answered at once.
        pcsc::ReaderState state{};
        state.reader = RequireReaderName();
        state.currentState = pcsc::kStateUnaware;
        if (DispatchSCardGetStatusChange(m_context, 0, &state, m_useVirtualChannel) != pcsc::kSuccess) {
            throw WaitForCardEventError{};
        }
        return static_cast<u16>(state.eventState >> 16);
    });
}

void PcscTalker::ThrowOnFailedWait(pcsc::Result result) {
    switch (result) {
        case pcsc::kSuccess:
        case pcsc::kTimeout:
        case pcsc::kSystemWaitTimeout:
        case pcsc::kSystemSemaphoreIsSet:
            return;
        case pcsc::kNoReadersAvailable:
        case pcsc::kUnknownReader:
            m_readerState.currentState = pcsc::kStateUnaware;
            throw ReaderDisconnectedError{};
        case pcsc::kServiceStopped:
        case pcsc::kSystemCancelled:
        case pcsc::kNoService:
        case pcsc::kSystemBrokenPipe:
            m_readerState.currentState = pcsc::kStateUnaware;
            MarkServiceDown();
            throw ScardServiceIsDownError{};
        default:
            throw WaitForCardEventError{};
    }
}

// The service also wakes a wait when another program starts or stops using the card. That is no event.
bool PcscTalker::IsChange(u32 oldState, u32 newState) const {
    if (m_isPreWin2000) {
        return (newState & pcsc::kStateChanged) != 0;
    }
    return oldState == pcsc::kStateUnaware ||
           ((oldState ^ newState) & (pcsc::kStateMute | pcsc::kStateEventCountMask)) != 0;
}

}  // namespace valcora
