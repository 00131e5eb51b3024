// The PC/SC declarations of Windows. Their macros select the narrow-character functions.
#pragma once

#include <windows.h>
#include <winscard.h>

namespace valcora::sim {

inline constexpr DWORD kNativeCardInUse = SCARD_SPECIFIC;

}  // namespace valcora::sim
