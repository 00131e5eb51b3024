/*
 * Repeats an operation on fresh rigs, with the fault one swept position further each time, until a
 * run ends before meeting it. RunOnce tells the two cases apart by its result: nothing after a
 * strike, the number of commands otherwise.
 */
#include "tests/token/support/sweep.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "tests/support/hex.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

// The number of commands that the operation sent when it ended before it met the fault, else nothing.
std::optional<std::size_t> RunOnce(const sim::Card& start, const sim::Fault& fault, const Sweep& sweep,
                                   std::size_t position) {
    // A cache filled by an earlier run could spare commands and so shift the positions.
    EmptyDiskCache();
    Rig rig{start, sweep.options};
    if (sweep.prepare) {
        sweep.prepare(rig);
    }
    // Done after the preparation, so that position 0 is the operation's first command and also
    // indexes the log.
    rig.card.ClearLog();
    rig.card.InjectFault(position, fault);
    const std::string outcome = OutcomeOf([&] { sweep.operation(rig); });
    // Read, like the log's size, before ClearFaults and before the checks send commands of their
    // own.
    const bool struck = !rig.card.FaultPending();
    const std::size_t sent = rig.card.Log().size();
    rig.card.ClearFaults();

    const Bytes failed = struck ? rig.card.Log().at(position).command : Bytes{};
    SCOPED_TRACE("with .only = " + std::to_string(position) + ", which ends in " + outcome +
                 (struck ? " after the fault at " + ToHex(failed) : " and meets no fault"));
    if (!struck) {
        EXPECT_EQ(outcome, "ckeOK");
    }
    ExpectNothingHeld(rig.reader, rig.host);
    if (!sweep.mayLeaveKeysVerified) {
        ExpectNobodyVerified(rig.card, rig.host);
    }
    if (sweep.check) {
        EXPECT_CK(sweep.check(rig, outcome), ckeOK);
    }
    if (!sweep.mayCostTries) {
        ExpectNoTrySpent(rig);
    }
    // With 5 commands, positions 0 to 4 return nothing. Position 5, or a later one in a sample,
    // returns 5.
    return struck ? std::nullopt : std::optional{sent};
}

}  // namespace

std::size_t SweepFaults(const sim::Card& start, const sim::Fault& fault, const Sweep& sweep) {
    if (sweep.only) {
        // Gives 1 when the fault struck and 0 when the operation ended before it.
        return RunOnce(start, fault, sweep, *sweep.only) ? 0 : 1;
    }
    const auto next = [&](std::size_t position) {
        return sweep.everyPosition ? position + 1 : NextSweptPosition(position);
    };
    for (std::size_t position = sweep.everyPosition ? 0 : FirstSweptPosition();; position = next(position)) {
        const std::optional<std::size_t> sent = RunOnce(start, fault, sweep, position);
        if (sent) {
            return *sent;
        }
        // Also true for a failure from before the sweep, which then stops after its first struck
        // run.
        if (testing::Test::HasFailure()) {
            return position;
        }
    }
}

void ReinsertAndLogIn(Rig& rig, const std::function<void()>& logIn) {
    rig.Reinsert();
    rig.host.Connect();
    {
        SCOPED_TRACE("after reconnecting");
        // Checked before logIn, whose own commands could hide a key left verified.
        ExpectNobodyVerified(rig.card, rig.host);
    }
    logIn();
    SCOPED_TRACE("after logging in on the reinserted card");
    ExpectAtRest(rig);
}

void ExpectNoTrySpent(const Rig& rig) {
    EXPECT_TRUE(rig.tryWatch.Spends().empty()) << rig.tryWatch.Describe();
}

void EmptyDiskCache() {
    for (const auto& entry : std::filesystem::directory_iterator{SandboxAppDataFolder()}) {
        std::filesystem::remove_all(entry);
    }
}

}  // namespace valcora::test
