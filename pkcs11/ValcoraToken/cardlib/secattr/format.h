// The numbers of the card's security attributes: the expanded format of ISO/IEC 7816-4 with a few data
// objects of the card's own.
//
// A rule is an access-mode object and the conditions that follow it up to the next one. The card does not
// report rules the way it is given them: an expression is written as key references and read back as key
// numbers, and two expressions are written side by side and read back inside one object.
#pragma once

#include "valcora/types.h"

namespace valcora {

namespace secattr_tag {
inline constexpr u8 kAccessMode = 0x80;
inline constexpr u8 kAlways = 0x90;
inline constexpr u8 kNever = 0x97;
inline constexpr u8 kOr = 0xA0;
inline constexpr u8 kAnd = 0xAF;
inline constexpr u8 kTempSessionKey = 0xB4;
inline constexpr u8 kAutoClear = 0x94;

// Only written.
inline constexpr u8 kKeyReference = 0x89;

// Only read.
inline constexpr u8 kTwoExpressions = 0xA1;
inline constexpr u8 kRuleList = 0x86;
}  // namespace secattr_tag

// The operation that a written rule governs; a rule never names two.
namespace access_mode {
// Elementary files.
inline constexpr u8 kRead = 0x01;
inline constexpr u8 kUpdate = 0x02;
inline constexpr u8 kWrite = 0x04;

// Dedicated files.
inline constexpr u8 kDeleteChild = 0x01;
inline constexpr u8 kCreateEF = 0x02;
inline constexpr u8 kCreateDF = 0x04;

// Data objects.
inline constexpr u8 kGetData = 0x01;
inline constexpr u8 kPutData = 0x02;

// Every kind of object.
inline constexpr u8 kDeactivate = 0x08;
inline constexpr u8 kActivate = 0x10;
inline constexpr u8 kTerminate = 0x20;
inline constexpr u8 kDelete = 0x40;

// Keys. With the top bit set, the other bits name operations that the card defines.
inline constexpr u8 kKeyOperation = 0x80;
inline constexpr u8 kKey82 = 0x82;
inline constexpr u8 kKey90 = 0x90;
inline constexpr u8 kKeyA0 = 0xA0;
inline constexpr u8 kKeyC0 = 0xC0;
}  // namespace access_mode

}  // namespace valcora
