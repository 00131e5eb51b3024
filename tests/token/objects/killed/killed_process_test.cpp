// A real process is killed in the middle of a change, and another one carries on with the card.
#include <atomic>

#include "core/error_handling.h"
#include "sim/reader/posix/server.h"
#include "tests/support/child_process.h"
#include "tests/support/sweep_sample.h"
#include "tests/token/objects/support/scenarios.h"

namespace valcora::test {
namespace {

CHILD_ROLE(RunScenario) {
    sim::Host host{LinkedLibrary(), arguments.at(0)};
    host.Login(CKU_USER, kUserPin);
    host.List();
    TellParent("ready");
    HearParent();
    ScenarioNamed(arguments.at(1)).run(host, ObjectClass::Public);
    TellParent("done");
    HearParent();
    return 0;
}

// A process costs too much to spend one on every selection, read, verification and clearing.
bool ChangesNothing(ByteView command) {
    const std::string text = ToHex(command);
    return text.starts_with("00 A4") || text.starts_with("80 30 B0") || text.starts_with("00 20") ||
           text.ends_with("80 28 01 00 00 00 04 00 00 11 12");
}

using KilledProcess = ScenarioTest;

// The child dies while the card works on its command, and the shared memory stays as it was then.
TEST_P(KilledProcess, LeavesAllOrNothing) {
    sim::ShareReaders();
    const Trial trial{Current(), ObjectClass::Public};
    bool finished = false;
    for (std::size_t position = FirstSweptPosition(); !finished && !HasFailure();
         position = NextSweptPosition(position)) {
        SCOPED_TRACE("killed at command " + std::to_string(position));
        Rig rig{trial.Start()};
        trial.Prepare(rig.host);
        ChildProcess child = StartRole("RunScenario", {rig.reader.Name(), Current().name});
        ASSERT_EQ(child.ReadLine(), "ready");

        std::size_t commands = 0;
        std::atomic<bool> killed = false;
        const auto killer = [&](ByteView command) {
            if (!ChangesNothing(command) && commands++ == position) {
                child.Kill();
                killed = true;
            }
            return false;
        };
        {
            const auto lock = rig.reader.Lock();
            rig.card.InjectFault(killer, {});
        }
        child.WriteLine("go");
        finished = IgnoringAllErrors([&] { child.ReadLine(); });
        {
            const auto lock = rig.reader.Lock();
            rig.card.ClearFaults();
            ASSERT_NE(finished, killed.load());
        }

        const Inventory found = TakeInventory(rig.host, rig.card);
        trial.ExpectAllOrNothing(found, finished ? "ckeOK" : "killed");
        trial.ExpectRepeatable(rig.host, rig.card, found);
    }
}

FOR_EVERY_SCENARIO(KilledProcess);

}  // namespace
}  // namespace valcora::test
