// Checks of what a host passes in.
#pragma once

#include "valcora/errors.h"

namespace valcora {

template <class... Pointees>
void RequireNonNull(const Pointees*... pointers) {
    if (!(pointers && ...)) {
        throw ckeArgumentsBad{};
    }
}

// A buffer whose room is passed by address.
inline void RequireRoom(const void* buffer, const u32* room, u32 needed) {
    if (buffer == nullptr || room == nullptr || *room < needed) {
        throw ckeArgumentsBad{};
    }
}

// A value, or a buffer for one, that has just one size.
inline void RequireSize(const void* buffer, u32 length, u32 size) {
    if (buffer == nullptr || length != size) {
        throw ckeArgumentsBad{};
    }
}

}  // namespace valcora
