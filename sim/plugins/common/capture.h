// A finger on the sensor, as the PIN prompt hands it to the biometric library: three handles that carry the
// whole capture, so that the two libraries need share no memory.
#pragma once

#include "valcora/types.h"

namespace valcora::sim {

struct Capture {
    static constexpr u32 kSession = 0x5E55;
    static constexpr u32 kFingerRecord = 0x100;  // Plus the finger that the dialog asked for.
    static constexpr u32 kPrintRecord = 0x200;   // Plus the finger that was laid on the sensor.
    static constexpr u8 kStrangersFinger = 0xEE;
};

}  // namespace valcora::sim
