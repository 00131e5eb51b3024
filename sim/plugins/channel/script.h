// What the stand-in for the virtual-channel library does, and what it has seen. The plug-in holds one
// script; a test reaches it through LoadChannel.
#pragma once

#include <atomic>

#include "platform/pcsc.h"

namespace valcora::sim {

inline constexpr u32 kChannelModeListedPrograms = 1;
inline constexpr u32 kChannelModeByPermission = 2;
inline constexpr u32 kChannelBusyAnswer = 0xFFFFFFFF;

// One PC/SC entry point of the channel.
template <class Signature>
struct ChannelEntry {
    std::atomic<u32> calls = 0;
    std::atomic<u32> busyAnswers = 0;  // So many calls are answered "busy" first.
    u32 refusal = 0;                   // Unless 0, the result of every other call.
    Signature* farEnd = nullptr;       // Serves what is left.
};

struct ChannelScript {
    u32 mode = kChannelModeListedPrograms;
    u32 initializeAnswer = 0;

    std::atomic<u32> modeQueries = 0;
    std::atomic<u32> initializations = 0;
    std::atomic<u32> releases = 0;

    ChannelEntry<decltype(platform::pcsc::EstablishContext)> establishContext;
    ChannelEntry<decltype(platform::pcsc::ReleaseContext)> releaseContext;
    ChannelEntry<decltype(platform::pcsc::ListReaders)> listReaders;
    ChannelEntry<decltype(platform::pcsc::FreeMemory)> freeMemory;
    ChannelEntry<decltype(platform::pcsc::GetStatusChange)> getStatusChange;
    ChannelEntry<decltype(platform::pcsc::Connect)> connect;
    ChannelEntry<decltype(platform::pcsc::Reconnect)> reconnect;
    ChannelEntry<decltype(platform::pcsc::Disconnect)> disconnect;
    ChannelEntry<decltype(platform::pcsc::BeginTransaction)> beginTransaction;
    ChannelEntry<decltype(platform::pcsc::EndTransaction)> endTransaction;
    ChannelEntry<decltype(platform::pcsc::Transmit)> transmit;
};

}  // namespace valcora::sim
