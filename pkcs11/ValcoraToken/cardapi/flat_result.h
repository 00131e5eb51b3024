#pragma once

#include "cardlib/flat/result.h"
#include "valcora/errors.h"

namespace valcora {

// For the flat calls whose failure is ckeFunctionFailed, not the ckeDeviceError of an ordinary card command.
inline void RequireOk(TirelResult result) {
    if (result != TirelResult::Ok) {
        throw ckeFunctionFailed{};
    }
}

}  // namespace valcora
