// The fault sweep: the operation is run again and again, and its first, second, ... card command fails.
//
//     SweepFaults(card, sim::Fault::PullAfter(), {
//         .prepare = [](Rig& rig) { rig.host.Login(CKU_USER, kUserPin); },
//         .operation = [](Rig& rig) { rig.host.Create(SampleCertificate()); },
//         .check = [](Rig& rig, const std::string& outcome) {
//             ReinsertAndLogIn(rig, [&] { rig.host.Login(CKU_USER, kUserPin); });
//             ... }});
//
// A check may start a sweep of its own from Snapshot(rig.card), to interrupt the recovery too.
#pragma once

#include "tests/support/sweep_sample.h"
#include "tests/token/support/rig.h"

namespace valcora::test {

struct Sweep {
    // Runs on a fresh rig, with an empty disk cache, before the fault is set. Optional.
    std::function<void(Rig&)> prepare;
    std::function<void(Rig&)> operation;
    // Runs after the invariants were checked, with the name of the operation's error or "ckeOK". Optional.
    std::function<void(Rig&, const std::string& outcome)> check;

    sim::HostOptions options;
    // For an operation that is meant to leave a key verified.
    bool mayLeaveKeysVerified = false;
    // For a sweep whose check counts, through rig.tryWatch, the tries that it allows. Else no command of the
    // preparation, the operation or the check may spend one.
    bool mayCostTries = false;
    // For a sweep whose checks count on meeting one particular position, or every state that the operation
    // can leave the card in: it runs every position in every build, where the sanitizer builds run a sample
    // of the others.
    bool everyPosition = false;
    // Replays the one fault position that a failure has printed.
    std::optional<std::size_t> only;
};

// After each fault nothing may be held, and nobody verified, even where the fault struck a clear: the card's
// verified state is there for every process on the reader, so a clear that fails has to be made good by a
// reset. No command spends a try, unless the sweep allows it: the tries are watched at every command, since a
// later good login fills them up again. The last run meets no fault and must succeed; it is checked like the
// others. Returns the number of commands of that last run, which is the number of positions that a fault can
// strike, or the position that failed the test, where it stops. The sanitizer builds run a sample of the
// positions (tests/support/sweep_sample.h), and the last run among them.
//
// A pulled card forgets whom it verified, so after a pull that check holds whatever the token did. The check
// of such a sweep puts the card back with ReinsertAndLogIn, where a key left verified shows.
std::size_t SweepFaults(const sim::Card& start, const sim::Fault& fault, const Sweep& sweep);

// Puts the card back, connects and logs in. Nobody is verified after the repairs that the connection makes,
// and all is at rest after the login and its own.
void ReinsertAndLogIn(Rig& rig, const std::function<void()>& logIn);

// No command since the rig began has spent a try of any key.
void ExpectNoTrySpent(const Rig& rig);

// Makes the next load of any certificate a cache miss.
void EmptyDiskCache();

}  // namespace valcora::test
