/*
 * Hands a login made here to a child process as a line of text, and checks that both can then use
 * the card. Where the card has a PIN, the child changes it on request, after which the parent's
 * login is refused without spending a try until the user logs in afresh. Each side waits for the
 * other's line, so the two sequences must match.
 */
#include "sim/reader/posix/server.h"
#include "tests/support/child_process.h"
#include "tests/token/support/login_ways.h"

namespace valcora::test {
namespace {

constexpr const char* kNewPin = "Another-Pin-8";

// Takes a login over and reads the private zone; then, when told to, changes the PIN.
CHILD_ROLE(TakeOver) {
    sim::Host host{LinkedLibrary(), arguments.at(0)};
    TellParent(OutcomeOf([&] {
        ImportCredentials(host, HearParent());
        host.List();
    }));
    if (!HearParent().empty()) {
        TellParent(OutcomeOf([&] { host.SetPin(kUserPin, kNewPin); }));
    }
    return 0;
}

TEST(SecondProcess, TakesALoginOverAndItsPinChangeCostsTheFirstNoTry) {
    sim::ShareReaders();
    for (const LoginWay& way : UserWays()) {
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        way.LogIn(rig.host);

        ChildProcess child = StartRole("TakeOver", {rig.reader.Name()});
        const std::string text = ExportCredentials(rig.host);
        // Without a NUL, find returns npos and substr keeps the whole text.
        child.WriteLine(text.substr(0, text.find('\0')));
        EXPECT_EQ(child.ReadLine(), "ckeOK");
        EXPECT_CK(rig.host.List(), ckeOK);

        if (!way.recipe.userPin.empty()) {
            child.WriteLine("change the PIN");
            EXPECT_EQ(child.ReadLine(), "ckeOK");
            EXPECT_CK(rig.host.List(), ckeQenPinHasChanged);
            EXPECT_CK(way.LogIn(rig.host, true), ckeQenPinHasChanged);
            {
                // The child uses the same card, so its state is read under the reader's lock.
                const auto lock = rig.reader.Lock();
                EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), rig.card.Find({}, kUserPinKey)->key.tryLimit);
            }

            LoginWay renewed = way;
            renewed.answer.pin = way.answer.pin.empty() ? "" : kNewPin;
            rig.host.Logout();
            renewed.LogIn(rig.host);
            EXPECT_CK(rig.host.List(), ckeOK);
        }
        EXPECT_EQ(child.Wait(), 0);
    }
}

}  // namespace
}  // namespace valcora::test
