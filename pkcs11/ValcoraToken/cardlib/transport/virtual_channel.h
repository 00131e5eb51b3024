// Whether card calls go over the virtual channel: a library that carries them out of a remote session to
// the reader at the user's desk. In its first mode it serves every talker of the programs listed in the
// setting citrixApps; in its second, the talkers that were made with permission.
#pragma once

#include "platform/handle.h"

namespace valcora {

// What the channel answers while it cannot take a call.
inline constexpr u32 kChannelBusy = 0xFFFFFFFF;

// True when the channel's library is present and in one of its two modes. Asks it every time. Throws
// PCSCMutexError when the library cannot tell its mode.
bool IsVirtualChannelMode();

// For a new talker: true when it has permission and the channel, now initialised, is in its second mode.
// Throws PCSCMutexError when the library is present but unusable.
bool JoinVirtualChannel(bool allowVirtualChannel);

// The channel's library if a talker's calls go there, else null. The argument is what JoinVirtualChannel
// gave that talker. The first call of the process settles the routing for good.
platform::Handle ChannelFor(bool useVirtualChannel);

}  // namespace valcora
