// The talker's PC/SC calls. Each goes to the virtual channel or to the platform, as ChannelFor decides from
// the talker's `useVirtualChannel`, and returns that side's result unchanged.
#pragma once

#include "platform/pcsc.h"

namespace valcora {

namespace pcsc = platform::pcsc;

constexpr u32 ShareMode(bool shared) {
    return shared ? pcsc::kShareShared : pcsc::kShareExclusive;
}

pcsc::Result DispatchSCardEstablishContext(pcsc::Context* context, bool useVirtualChannel);
pcsc::Result DispatchSCardReleaseContext(pcsc::Context context, bool useVirtualChannel);
pcsc::Result DispatchSCardListReaders(pcsc::Context context, char* readers, u32* length,
                                      bool useVirtualChannel);
pcsc::Result DispatchSCardFreeMemory(pcsc::Context context, const void* memory, bool useVirtualChannel);
pcsc::Result DispatchSCardGetStatusChange(pcsc::Context context, u32 timeoutMs, pcsc::ReaderState* state,
                                          bool useVirtualChannel);
pcsc::Result DispatchSCardEndTransaction(pcsc::CardHandle card, u32 disposition, bool useVirtualChannel);

// These go on asking a busy channel until it answers.
pcsc::Result DispatchSCardConnect(pcsc::Context context, const char* reader, bool shared,
                                  u32 preferredProtocols, pcsc::CardHandle* card, u32* activeProtocol,
                                  bool useVirtualChannel);
// Leaves the card as it is.
pcsc::Result DispatchSCardReconnect(pcsc::CardHandle card, bool shared, u32 preferredProtocols,
                                    u32* activeProtocol, bool useVirtualChannel);
pcsc::Result DispatchSCardDisconnect(pcsc::CardHandle card, u32 disposition, bool useVirtualChannel);
pcsc::Result DispatchSCardBeginTransaction(pcsc::CardHandle card, bool useVirtualChannel);
pcsc::Result DispatchSCardTransmit(pcsc::CardHandle card, const pcsc::ProtocolHeader& header,
                                   const u8* command, u32 commandLength, u8* reply, u32* replyLength,
                                   bool useVirtualChannel);

}  // namespace valcora
