// Puts the stand-in for the biometric library into this process (link sim_biometric):
//
//     sim::BiometricScript& sensor = sim::LoadBiometric();
//
// It enrols and verifies, on the card, the finger that the stand-in PIN prompt has captured. The library then
// finds it under its usual name. A process keeps the first variant it loads.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "valcora/types.h"

namespace valcora::sim {

// The arguments of one verification or enrolment.
struct SeenFinger {
    u32 session, record1, record2;
    u8 parameter;  // The match parameter, or the finger to enrol.
    u64 cardHandle;
    std::string reader;
};

// Not synchronised: one call at a time, and no look at the script during one.
struct BiometricScript {
    // While there are any, a verification or enrolment reports the first of these and leaves the card alone.
    std::deque<u16> statusWords;
    // Run after a verification, to spoil the ticket in its buffer of 1,024 bytes, or to throw.
    std::function<void(u8* ticket, u32& length)> afterVerify;

    std::vector<std::string> calls;  // The entry points' names, in order.
    std::vector<SeenFinger> fingers;
    std::vector<u64> released;  // The record and session handles, in order.
};

enum class BiometricVariant {
    Complete,
    WithoutOperations,  // Lacks qenVerify, qenVerifyWithTicket and qenChangeBiometric.
    WithoutReleases,    // Lacks the other three.
};

// The script starts afresh with every call. Throws std::runtime_error if the plug-in cannot be loaded.
BiometricScript& LoadBiometric(BiometricVariant variant = BiometricVariant::Complete);

}  // namespace valcora::sim
