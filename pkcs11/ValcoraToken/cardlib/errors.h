// All that the card library throws: the TirelLib::Error family, and one error outside it.
#pragma once

#include "valcora/talker_errors.h"

namespace valcora {

// The talker lock failed, or the virtual-channel library is present but unusable.
class PCSCMutexError {};

}  // namespace valcora
