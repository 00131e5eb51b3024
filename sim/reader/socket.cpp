/*
 * Builds whole transfers out of the partial ones that a stream socket makes, by repeating a step
 * on the bytes that are left.
 */
#include "sim/reader/socket.h"

namespace valcora::sim {
namespace {

template <class Span, class Step>
bool MoveAll(Span rest, Step step) {
    while (!rest.empty()) {
        const std::ptrdiff_t moved = step(rest);
        // Zero moves nothing, so going on after it would loop forever.
        if (moved <= 0) {
            return false;
        }
        rest = rest.subspan(moved);
    }
    return true;
}

}  // namespace

bool Socket::Read(std::span<u8> bytes) const {
    return MoveAll(bytes, [&](std::span<u8> rest) { return ReadSome(rest); });
}

bool Socket::Write(ByteView bytes) const {
    return MoveAll(bytes, [&](ByteView rest) { return WriteSome(rest); });
}

}  // namespace valcora::sim
