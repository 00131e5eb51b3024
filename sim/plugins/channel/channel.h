// Puts the stand-in for the virtual-channel library into this process (link sim_channel):
//
//     sim::ChannelScript& channel = sim::LoadChannel();
//     channel.mode = sim::kChannelModeByPermission;
//
// The library then finds it under its usual name. The far end of the channel is the program's own PC/SC
// service, so it reaches the same readers. The library settles its routing once per process: load and
// script the channel before the first talker is made.
#pragma once

#include <string>

#include "sim/plugins/channel/script.h"

namespace valcora::sim {

enum class ChannelVariant { Complete, WithoutMode, WithoutInitialize, WithoutTransmitAndFree };

// The plug-in stays loaded for the life of the process; its script starts afresh at each call, with nothing
// counted. Throws std::runtime_error if the plug-in cannot be loaded.
ChannelScript& LoadChannel(ChannelVariant variant = ChannelVariant::Complete);

// The variant's own file, where no library looks for it.
std::string ChannelFile(ChannelVariant variant = ChannelVariant::Complete);

}  // namespace valcora::sim
