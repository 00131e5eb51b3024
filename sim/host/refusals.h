// The errors that are the host's to raise. The library never throws these.
#pragma once

#include "valcora/errors.h"

namespace valcora::sim {

struct ckeAttributeReadOnly : ckExcept {
    ckeAttributeReadOnly() noexcept : ckExcept(0x10, "ckeAttributeReadOnly") {}
};

struct ckeAttributeSensitive : ckExcept {
    ckeAttributeSensitive() noexcept : ckExcept(0x11, "ckeAttributeSensitive") {}
};

}  // namespace valcora::sim
