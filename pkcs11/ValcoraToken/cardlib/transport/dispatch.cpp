#include "cardlib/transport/dispatch.h"

#include <type_traits>

#include "cardlib/transport/virtual_channel.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"

namespace valcora {
namespace {

using pcsc::Result;

constexpr u32 kBusyPauseMs = 20;
constexpr Result kNothingFreed = 1;

enum class WhenBusy { Return, Retry };

// The channel's entry points have the argument lists of the platform's functions. Where it lacks one, the
// platform's is used.
template <class... Arguments>
Result Dispatch(bool useVirtualChannel, const char* entryName, WhenBusy whenBusy,
                Result (&platformFunction)(Arguments...), std::type_identity_t<Arguments>... arguments) {
    auto* const entry =
        platform::FindEntryPoint<Result(Arguments...)>(ChannelFor(useVirtualChannel), entryName);
    if (entry == nullptr) {
        return platformFunction(arguments...);
    }
    Result result = entry(arguments...);
    while (result == kChannelBusy && whenBusy == WhenBusy::Retry) {
        platform::SleepMilliseconds(kBusyPauseMs);
        result = entry(arguments...);
    }
    return result;
}

}  // namespace

Result DispatchSCardEstablishContext(pcsc::Context* context, bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardEstablishContext", WhenBusy::Return, pcsc::EstablishContext,
                    pcsc::kScopeUser, nullptr, nullptr, context);
}

Result DispatchSCardReleaseContext(pcsc::Context context, bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardReleaseContext", WhenBusy::Return, pcsc::ReleaseContext,
                    context);
}

Result DispatchSCardListReaders(pcsc::Context context, char* readers, u32* length, bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardListReaders", WhenBusy::Return, pcsc::ListReaders, context,
                    nullptr, readers, length);
}

// Memory that may be the channel's is never given to the platform.
Result DispatchSCardFreeMemory(pcsc::Context context, const void* memory, bool useVirtualChannel) {
    const platform::Handle channel = ChannelFor(useVirtualChannel);
    if (channel == nullptr) {
        return pcsc::FreeMemory(context, memory);
    }
    auto* const entry = platform::FindEntryPoint<decltype(pcsc::FreeMemory)>(channel, "vcbSCardFreeMemory");
    return entry == nullptr ? kNothingFreed : entry(context, memory);
}

Result DispatchSCardGetStatusChange(pcsc::Context context, u32 timeoutMs, pcsc::ReaderState* state,
                                    bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardGetStatusChange", WhenBusy::Return, pcsc::GetStatusChange,
                    context, timeoutMs, state, 1);
}

Result DispatchSCardEndTransaction(pcsc::CardHandle card, u32 disposition, bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardEndTransaction", WhenBusy::Return, pcsc::EndTransaction, card,
                    disposition);
}

Result DispatchSCardConnect(pcsc::Context context, const char* reader, bool shared, u32 preferredProtocols,
                            pcsc::CardHandle* card, u32* activeProtocol, bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardConnect", WhenBusy::Retry, pcsc::Connect, context, reader,
                    ShareMode(shared), preferredProtocols, card, activeProtocol);
}

Result DispatchSCardReconnect(pcsc::CardHandle card, bool shared, u32 preferredProtocols, u32* activeProtocol,
                              bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardReconnect", WhenBusy::Retry, pcsc::Reconnect, card,
                    ShareMode(shared), preferredProtocols, pcsc::kLeaveCard, activeProtocol);
}

Result DispatchSCardDisconnect(pcsc::CardHandle card, u32 disposition, bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardDisconnect", WhenBusy::Retry, pcsc::Disconnect, card,
                    disposition);
}

Result DispatchSCardBeginTransaction(pcsc::CardHandle card, bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardBeginTransaction", WhenBusy::Retry, pcsc::BeginTransaction,
                    card);
}

Result DispatchSCardTransmit(pcsc::CardHandle card, const pcsc::ProtocolHeader& header, const u8* command,
                             u32 commandLength, u8* reply, u32* replyLength, bool useVirtualChannel) {
    return Dispatch(useVirtualChannel, "vcbSCardTransmit", WhenBusy::Retry, pcsc::Transmit, card, &header,
                    command, commandLength, nullptr, reply, replyLength);
}

}  // namespace valcora
