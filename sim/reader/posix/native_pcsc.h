// The PC/SC declarations of pcsc-lite.
#pragma once

#pragma GCC visibility push(default)
#include <winscard.h>
#pragma GCC visibility pop

namespace valcora::sim {

// pcsc-lite has a bit for each stage that the card has reached, and never leaves "negotiable".
inline constexpr DWORD kNativeCardInUse = SCARD_PRESENT | SCARD_POWERED | SCARD_NEGOTIABLE;

}  // namespace valcora::sim
