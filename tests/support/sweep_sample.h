// Which fault positions a sweep runs. The Linux build runs every one. The sanitizer builds run one in every
// few, which finds a fault of memory or of threads as well as the whole sweep does, in a fraction of the
// time that their slower code would take for it; the Linux build is the one that finds a position that goes
// wrong by itself.
//
//     for (std::size_t position = FirstSweptPosition(); RunOnce(position); position =
//     NextSweptPosition(position))
//
// The run after the last position that a fault can strike, which meets none, is always among them: a sweep
// ends where its operation no longer meets the fault, whichever position that is.
#pragma once

#include <cstddef>

namespace valcora::test {

// One in how many positions runs: the build's VALCORA_SWEEP_STRIDE, unless the variable of that name in the
// environment gives another; VALCORA_SWEEP_STRIDE=1 runs every sweep whole.
std::size_t SweepStride();

// The sample of each test starts at a place of its own, which its name gives, so that the sweeps of a
// program do not all leave out the same positions.
std::size_t FirstSweptPosition();
std::size_t NextSweptPosition(std::size_t position);
bool IsSweptPosition(std::size_t position);

// For a test of a sweep itself. While it lives, the stride is the one given.
class ScopedSweepStride {
public:
    explicit ScopedSweepStride(std::size_t stride);
    ~ScopedSweepStride();
    ScopedSweepStride(const ScopedSweepStride&) = delete;
    ScopedSweepStride& operator=(const ScopedSweepStride&) = delete;

private:
    std::size_t m_before;
};

}  // namespace valcora::test
