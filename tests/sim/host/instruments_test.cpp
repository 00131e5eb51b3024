// The token's tests trust these instruments to object when something is wrong, so each is shown to.
#include <gtest/gtest-spi.h>

#include "core/error_handling.h"
#include "tests/token/support/sweep.h"

namespace valcora::test {
namespace {

TEST(StandInHost, IntroducesEachCardToTheTokenOnce) {
    Rig rig{BlankCard(sim::Profile::Standard, 0x0A)};
    const auto lastSerialDigit = [&] { return rig.host.TokenInfo().serialNumber[15]; };
    EXPECT_EQ(lastSerialDigit(), 'A');

    rig.card.ClearLog();
    rig.host.Connect();
    EXPECT_TRUE(rig.card.Log().empty());

    rig.Insert(BlankCard(sim::Profile::Standard, 0x0B));
    EXPECT_EQ(lastSerialDigit(), 'B');

    rig.reader.Remove();
    EXPECT_CK(rig.host.TokenInfo(), ckeTokenNotPresent);
}

TEST(RestCheck, ReportsWhatIsLeftBehind) {
    Rig rig{BlankCard()};
    ExpectAtRest(rig);
    IToken& token = rig.host.Token();

    token.BeginOperation(nullptr, false, false);
    token.MutexGuardRelease();
    EXPECT_NONFATAL_FAILURE(ExpectAtRest(rig), "a card transaction is open");
    token.MutexGuardAcquire();
    token.EndCardTransaction();
    EXPECT_NONFATAL_FAILURE(ExpectAtRest(rig), "the token lock is held");
    token.MutexGuardRelease();

    token.Objects().BeginShared();
    EXPECT_NONFATAL_FAILURE(ExpectAtRest(rig), "the object collection is held");
    token.Objects().EndShared();

    rig.card.State().session.verified.push_back({{}, kUserPinKey});
    EXPECT_NONFATAL_FAILURE(ExpectAtRest(rig), "the user's PIN is left verified");
}

TEST(FaultSweep, FailsEveryCommandInTurnAndThenNone) {
    std::vector<std::string> outcomes;
    const auto threeCommands = [](Rig& rig) {
        rig.host.Token().BeginOperation(nullptr, false, false);
        const ScopeExit end{[&] { rig.host.Token().EndOperation(nullptr, false); }};
        rig.host.Files().GetCardAPI()->SelectMF();
        rig.host.Files().GetCardAPI()->SelectMF();
    };
    const std::size_t struck =
        SweepFaults(BlankCard(), sim::Fault::FailBefore(),
                    {.operation = threeCommands,
                     .check = [&](Rig&, const std::string& outcome) { outcomes.push_back(outcome); }});
    EXPECT_EQ(struck, 3u);
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"ckeDeviceError", "ckeDeviceError", "ckeDeviceError", "ckeOK"}));
}

}  // namespace
}  // namespace valcora::test
