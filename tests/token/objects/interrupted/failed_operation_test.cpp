// An operation fails with the card left in, so nothing makes the hosts forget what they know.
#include "core/error_handling.h"
#include "tests/token/objects/support/scenarios.h"

namespace valcora::test {
namespace {

// Both hosts see the same, whichever looks first, and the failed one can try again.
void ExpectAgreement(const Trial& trial, const sim::Card& card, sim::Host& first, sim::Host& second,
                     const std::string& outcome) {
    const Inventory found = TakeInventory(first, card);
    trial.ExpectAllOrNothing(found, outcome);
    EXPECT_EQ(TakeInventory(second, card), found);
    trial.ExpectRepeatable(second, card, found);
}

// Lets each command of the operation fail in turn. The second host has listed the objects
// beforehand, so it holds knowledge that the failed change may have made stale.
void FailEveryCommand(const Trial& trial, const sim::Fault& fault) {
    std::optional<UserHost> other;
    bool otherLooksFirst = false;
    SweepFaults(trial.Start(), fault,
                {.prepare =
                     [&](Rig& rig) {
                         other.emplace(rig);
                         trial.Prepare(rig.host);
                         other->List();
                     },
                 .operation = [&](Rig& rig) { trial.Run(rig.host); },
                 .check =
                     [&](Rig& rig, const std::string& outcome) {
                         // The second host is built on this round's rig, so it has to go before
                         // the rig does, also when a check throws.
                         const ScopeExit leave{[&] { other.reset(); }};
                         // The hosts take turns at looking first, since the first look may repair
                         // what the second then sees.
                         otherLooksFirst = !otherLooksFirst;
                         ExpectAgreement(trial, rig.card, otherLooksFirst ? *other : rig.host,
                                         otherLooksFirst ? rig.host : *other, outcome);
                     }});
}

using FailedOperation = ScenarioTest;

TEST_P(FailedOperation, OneCommandIsLost) {
    FailEveryCommand({Current(), ObjectClass::Public}, sim::Fault::FailBefore());
}

TEST_P(FailedOperation, OneReplyIsLost) {
    // Unlike a lost command, a lost reply leaves the card changed while the host is told of a
    // failure.
    FailEveryCommand({Current(), ObjectClass::Sorvek}, sim::Fault::FailAfter());
}

TEST_P(FailedOperation, OneCommandIsRefused) {
    FailEveryCommand({Current(), ObjectClass::Private}, sim::Fault::Status(0x6982));
}

TEST_P(FailedOperation, TheCardIsFull) {
    constexpr u32 kStep = 64;
    for (const ObjectClass zone : kZones) {
        const Trial trial{Current(), zone};
        std::string outcome;
        // Room grows by 0, 64, 128 and so on until the operation fits. HasFailure also ends the
        // loop, which might otherwise never reach ckeOK.
        for (u32 room = 0; outcome != "ckeOK" && !HasFailure(); room += kStep) {
            SCOPED_TRACE(std::to_string(room) + " bytes free in " + card_folder::Of(zone));
            Rig rig{trial.Start()};
            u32& memory = rig.card.State().storage.memory;
            // Keeps the old size for later. With 1000 bytes of which 300 are free, a room of 64
            // gives 1000 - 300 + 64 = 764.
            const u32 plenty = std::exchange(memory, memory - rig.card.FreeMemory() + room);
            trial.Prepare(rig.host);
            outcome = OutcomeOf([&] { trial.Run(rig.host); });
            EXPECT_TRUE(outcome == "ckeOK" || outcome == "ckeDeviceMemory") << outcome;

            // Taken while memory is still short; the old size comes back only for the repeat,
            // which needs the room.
            const Inventory found = TakeInventory(rig.host, rig.card);
            trial.ExpectAllOrNothing(found, outcome);
            memory = plenty;
            trial.ExpectRepeatable(rig.host, rig.card, found);
        }
    }
}

FOR_EVERY_SCENARIO(FailedOperation);

}  // namespace
}  // namespace valcora::test
