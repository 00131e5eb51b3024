// A PIN change whose card commands fail one at a time, each in every way that a card or a reader fails: what
// the card is left holding must cost no login a try, now or at its next bracket, and leave nobody verified.
#include <algorithm>
#include <limits>
#include <map>

#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/support/replacements/manual_clock.h"
#include "tests/support/sweep_sample.h"
#include "tests/token/support/card_views.h"

namespace valcora::test {
namespace {

using sim::Fault;

// A refusal, a reply lost after the card has acted, a card pulled and one reset after acting.
const std::pair<const char*, Fault> kFaults[] = {
    {"refused", Fault::Status(0x6F00)},
    {"reply lost", Fault::FailAfter()},
    {"pulled", Fault::PullAfter()},
    {"reset", Fault::ResetAfter()},
};

enum class Route {
    Direct,
    Dialog,
    DialogByTicket,
    // The dialog verifies the old PIN for a ticket, and the card refuses the new one.
    DialogRefused,
};

// Longer than any PIN that the card takes.
constexpr const char* kRefusedPin = "New-Pin-Of-17-Chr";

struct Change {
    const char* name;
    LoginState changer;
    Route route;
};

// The dialog itself sends the user's PIN to the card.
bool ChangesOnCard(Route route) {
    return route == Route::DialogByTicket || route == Route::DialogRefused;
}

// The officer's own PIN changes where the officer asks for it, except through a dialog that changes the
// user's PIN itself.
u16 ChangedKey(const Change& change) {
    return change.changer == LoginState::Officer && !ChangesOnCard(change.route) ? kOfficerKey : kUserPinKey;
}

const char* OldPinOf(u16 key) {
    return key == kOfficerKey ? kOfficerPin : kUserPin;
}

CK_USER_TYPE OwnerOf(u16 key) {
    return key == kOfficerKey ? CKU_SO : CKU_USER;
}

// The lowest count of tries that each key had before any command since it was installed. A card command
// cannot spend a try without the next look seeing it, and a later good login cannot hide it.
class TriesWatch {
public:
    explicit TriesWatch(sim::Card& card) : m_card{card} { Install(); }

    // A fault that never strikes: its filter looks at every command before the card runs it.
    void Install() {
        m_card.InjectFault(
            [this](ByteView) {
                Look();
                return false;
            },
            Fault::FailBefore());
    }

    void Look() {
        for (auto& [key, lowest] : m_lowest) {
            lowest = std::min(lowest, m_card.TriesLeft(key));
        }
    }

    void ExpectNoneSpent() {
        Look();
        for (const auto& [key, lowest] : m_lowest) {
            EXPECT_EQ(lowest, KeyOf(m_card, key).tryLimit)
                << "a try of key " << ToHex(ByteWriter{}.U16(key).View());
        }
    }

private:
    sim::Card& m_card;
    std::map<u16, int> m_lowest{{kUserPinKey, 99}, {kOfficerKey, 99}};
};

void LogIn(sim::Host& host, LoginState state) {
    if (state == LoginState::User) {
        host.Login(CKU_USER, kUserPin);
    } else if (state == LoginState::Officer) {
        host.Login(CKU_SO, kOfficerPin);
    }
}

// The dialog's own commands end at `*dialogEnd`.
void Ask(const Change& change, u16 key, const sim::Card& card, std::size_t* dialogEnd) {
    if (change.route != Route::Direct) {
        sim::LoadPinPrompt().answers = {
            {.pin = change.route == Route::DialogRefused ? kRefusedPin : kNewPin,
             .oldPin = OldPinOf(key),
             .byTicket = ChangesOnCard(change.route),
             .afterPinDialog = [&card, dialogEnd](qenData&) { *dialogEnd = card.Log().size(); }}};
    }
}

void Run(Rig& rig, const Change& change, u16 key) {
    if (change.route == Route::Direct) {
        rig.host.SetPin(OldPinOf(key), kNewPin);
    } else {
        rig.host.SetPin(nullptr, nullptr);
    }
}

// What a host may be told after a change that failed half way: go on, log in again, or look at the reader.
bool HasAWayOut(const std::string& outcome) {
    return outcome == "ckeOK" || outcome == "ckeQenPinHasChanged" || outcome == "ckeDeviceRemoved" ||
           outcome == "ckeTokenNotPresent";
}

struct Window {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool Holds(std::size_t position) const { return begin <= position && position < end; }
};

// The stand-in dialog that changes the PIN itself selects the master file and the PIN, verifies the old PIN,
// changes it and fetches the ticket, or stops where the card refuses the change. Where one of those fails, it
// reports a failure without a ticket, which cannot tell the token whether the card holds the new PIN.
std::size_t DialogCommands(Route route) {
    return route == Route::DialogByTicket ? 5 : 4;
}

// The change and the ticket fetch: where their replies are lost, the card holds the new PIN, and the dialog
// has no ticket to tell of it.
bool LosesTheReplyToTheChange(const Change& change, const Fault& fault, std::size_t position,
                              const Window& dialog) {
    return change.route == Route::DialogByTicket && fault.outcome == sim::Outcome::Failed &&
           fault.commandRuns && dialog.Holds(position) && position + 2 >= dialog.end;
}

// The clearing of the officer's verification that ends the officer's brackets: with that refused, the card
// keeps the officer verified for the host that is logged in as the officer, until its next bracket.
bool ClearsTheOfficer(const Bytes& command) {
    const Bytes clear = Hex("80 28 01 00");
    return command.size() > 2 &&
           std::search(command.begin(), command.end(), clear.begin(), clear.end()) != command.end() &&
           ToHex(ByteView(command).last(2)) == "11 11";
}

// False once the change has ended before the fault's position.
bool RunOnce(const sim::Card& start, const Change& change, const Fault& fault, std::size_t position,
             Window* dialog) {
    const u16 key = ChangedKey(change);
    Rig rig{start};
    sim::Host other = rig.NewHost();
    other.Login(OwnerOf(key), OldPinOf(key));
    LogIn(rig.host, change.changer);
    const u8 counterAtLogin = PinChangeCounterOf(rig.card);
    std::size_t dialogEnd = 0;
    Ask(change, key, rig.card, &dialogEnd);

    rig.card.ClearLog();
    TriesWatch tries{rig.card};
    rig.card.InjectFault(position, fault);
    const std::string outcome = OutcomeOf([&] { Run(rig, change, key); });
    const bool struck = rig.card.Log().size() > position;

    const Bytes failed = struck ? rig.card.Log().at(position).command : Bytes{};
    SCOPED_TRACE("at command " + std::to_string(position) + " (" + ToHex(failed) + "), SetPIN gave " +
                 outcome);
    if (!struck) {
        const bool fails = change.route == Route::DialogRefused ||
                           (change.route == Route::DialogByTicket && change.changer == LoginState::Officer);
        EXPECT_EQ(outcome, fails ? "ckeFunctionFailed" : "ckeOK");
        if (ChangesOnCard(change.route)) {
            *dialog = {dialogEnd - DialogCommands(change.route), dialogEnd};
        }
    }
    rig.card.ClearFaults();
    tries.Install();
    ExpectNothingHeld(rig.reader, rig.host);
    if (!(change.changer == LoginState::Officer && ClearsTheOfficer(failed))) {
        ExpectNobodyVerified(rig.card, rig.host);
    }
    const bool changed = PinOf(rig.card, key) != OldPinOf(key);
    if (LosesTheReplyToTheChange(change, fault, position, *dialog)) {
        EXPECT_TRUE(changed) << "the sweep no longer loses the dialog's change";
    }
    EXPECT_TRUE(changed || outcome != "ckeOK");
    if (changed) {
        EXPECT_EQ(PinOf(rig.card, key), kNewPin);
        EXPECT_NE(PinChangeCounterOf(rig.card), counterAtLogin) << "the counter is behind the PIN";
    }
    if (fault.outcome == sim::Outcome::Pulled) {
        rig.Reinsert();
        tries.Install();
    }
    // Each login's next brackets, the other process's first: none may present a PIN that the card dropped.
    for (sim::Host* host : {&other, &rig.host}) {
        for (int use = 0; use < 2; ++use) {
            const std::string next = OutcomeOf([&] { UseLogin(*host); });
            EXPECT_TRUE(HasAWayOut(next)) << next;
        }
    }
    ExpectAtRest(rig);
    tries.ExpectNoneSpent();
    return struck;
}

class PinChangeSweep : public testing::TestWithParam<Change> {};

TEST_P(PinChangeSweep, CostsNoTryAndLeavesNobodyVerified) {
    // The card that takes PINs wrapped has commands of its own, and the stand-in dialog sends none wrapped.
    for (const sim::Profile profile : {sim::Profile::Standard, sim::Profile::Secure}) {
        if (profile == sim::Profile::Secure && ChangesOnCard(GetParam().route)) {
            continue;
        }
        SCOPED_TRACE(static_cast<int>(profile));
        const sim::Card start = InitialisedCard({.profile = profile});
        // Found by the run that meets no fault, which comes first.
        Window dialog;
        RunOnce(start, GetParam(), kFaults[0].second, std::numeric_limits<std::size_t>::max() / 2, &dialog);
        for (const auto& [name, fault] : kFaults) {
            SCOPED_TRACE(name);
            std::size_t position = FirstSweptPosition();
            while (!HasFailure() && RunOnce(start, GetParam(), fault, position, &dialog)) {
                position = NextSweptPosition(position);
            }
            EXPECT_GT(position, 3u);
        }
    }
}

const Change kChanges[] = {
    {"UserDirect", LoginState::User, Route::Direct},
    {"NobodyDirect", LoginState::Nobody, Route::Direct},
    {"OfficerDirect", LoginState::Officer, Route::Direct},
    {"UserDialog", LoginState::User, Route::Dialog},
    {"NobodyDialog", LoginState::Nobody, Route::Dialog},
    {"OfficerDialog", LoginState::Officer, Route::Dialog},
    {"UserDialogByTicket", LoginState::User, Route::DialogByTicket},
    {"NobodyDialogByTicket", LoginState::Nobody, Route::DialogByTicket},
    {"OfficerDialogByTicket", LoginState::Officer, Route::DialogByTicket},
    {"UserDialogRefused", LoginState::User, Route::DialogRefused},
    {"NobodyDialogRefused", LoginState::Nobody, Route::DialogRefused},
    {"OfficerDialogRefused", LoginState::Officer, Route::DialogRefused},
};

INSTANTIATE_TEST_SUITE_P(Of, PinChangeSweep, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& change) {
                             return std::string{change.param.name};
                         });

// After the dialog has changed the PIN, every bracket of the token begins by selecting the application.
// Where that fails in two brackets in a row, the closing steps must still get through.
TEST(PinChangeSweep, ADialogsChangeOutlastsTwoBracketsInARowThatCannotBegin) {
    const sim::Card start = InitialisedCard();
    for (const LoginState changer : {LoginState::User, LoginState::Nobody, LoginState::Officer}) {
        for (const auto& [name, failure] : {kFaults[0], kFaults[1]}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(changer)) + name);
            const Fault fault = failure;
            Rig rig{start};
            sim::Host other = rig.NewHost();
            other.Login(CKU_USER, kUserPin);
            LogIn(rig.host, changer);
            const u8 counterAtLogin = PinChangeCounterOf(rig.card);
            const Bytes selectApplication = Hex("00 A4 04 00");
            std::size_t dialogEnd = 0;
            sim::LoadPinPrompt().answers = {
                {.pin = kNewPin, .byTicket = true, .afterPinDialog = [&](qenData&) {
                     dialogEnd = rig.card.Log().size();
                     for (int bracket = 0; bracket < 2; ++bracket) {
                         rig.card.InjectFault(sim::StartsWith(selectApplication), fault);
                     }
                 }}};
            TriesWatch tries{rig.card};
            OutcomeOf([&] { rig.host.SetPin(kUserPin, nullptr); });
            const auto& log = rig.card.Log();
            EXPECT_GE(std::count_if(log.begin() + static_cast<std::ptrdiff_t>(dialogEnd), log.end(),
                                    [&](const sim::LogEntry& entry) {
                                        return sim::StartsWith(selectApplication)(entry.command);
                                    }),
                      3)
                << "two brackets that failed, and one that got through";
            rig.card.ClearFaults();
            tries.Install();
            ExpectAtRest(rig);
            EXPECT_EQ(PinOf(rig.card), kNewPin);
            EXPECT_NE(PinChangeCounterOf(rig.card), counterAtLogin);
            for (sim::Host* host : {&other, &rig.host}) {
                const std::string next = OutcomeOf([&] { UseLogin(*host); });
                EXPECT_TRUE(HasAWayOut(next)) << next;
            }
            tries.ExpectNoneSpent();
        }
    }
}

std::pair<std::map<u16, Bytes>, std::map<u16, Bytes>> PinRecordOf(sim::Card& card) {
    return {card.FindDf("QENPKCS")->objects, PinStateOf(card)};
}

// A program that logs in with the old PIN while the dialog is open has seen the counter that the dialog's
// first move left, and keeps its login over a reset. Once the dialog has changed the PIN, the token's closing
// steps must move the counter again before they record the change: where the card stops answering part way,
// and comes back only after a reset, a recorded change with the counter behind it would have that login
// present the old PIN to the new one.
TEST(PinChangeSweep, ADialogsChangeRecordedOnTheCardEndsALoginMadeWhileItWasOpen) {
    const sim::Card start = InitialisedCard();
    // So that the date of the change differs from the initialisation's.
    AdvanceClock(24 * 60 * 60);
    for (const LoginState changer : {LoginState::User, LoginState::Nobody}) {
        for (const auto& [name, first] : kFaults) {
            const Fault fault = first;
            // Counted from the dialog's end: the closing steps' commands.
            for (std::size_t position = FirstSweptPosition();; position = NextSweptPosition(position)) {
                SCOPED_TRACE(std::string{name} + ", then no answer, from the closing steps' command " +
                             std::to_string(position) + "; changed with " +
                             std::to_string(static_cast<int>(changer)) + " logged in");
                Rig rig{start};
                sim::Host other = rig.NewHost();
                LogIn(rig.host, changer);
                // What the token records of a change: the date of the PIN's last change, among others.
                const auto stateBefore = PinRecordOf(rig.card);
                u8 counterSeen = 0;
                std::size_t dialogEnd = 0;
                std::size_t reached = 0;
                sim::LoadPinPrompt().answers = {{.pin = kNewPin,
                                                 .oldPin = kUserPin,
                                                 .byTicket = true,
                                                 .afterPinDialog =
                                                     [&](qenData&) {
                                                         dialogEnd = rig.card.Log().size();
                                                         rig.card.InjectFault(
                                                             [&](ByteView) {
                                                                 ++reached;
                                                                 return true;
                                                             },
                                                             fault, position);
                                                         for (int command = 0; command < 64; ++command) {
                                                             rig.card.InjectFault(position,
                                                                                  Fault::FailBefore());
                                                         }
                                                     },
                                                 .whileSetPinOpen =
                                                     [&] {
                                                         other.Login(CKU_USER, kUserPin);
                                                         counterSeen = PinChangeCounterOf(rig.card);
                                                     }}};
                rig.card.ClearLog();
                const std::string outcome = OutcomeOf([&] { rig.host.SetPin(nullptr, nullptr); });
                const bool struck = reached > position;
                SCOPED_TRACE("SetPIN gave " + outcome);
                ASSERT_NE(dialogEnd, 0u) << "the dialog did not run";
                ASSERT_EQ(PinOf(rig.card), kNewPin) << "the dialog did not change the PIN";
                const bool recorded = PinRecordOf(rig.card) != stateBefore;
                if (!struck) {
                    EXPECT_TRUE(recorded) << "the sweep no longer sees the change recorded";
                }
                if (fault.outcome == sim::Outcome::Pulled && struck) {
                    rig.Reinsert();
                } else {
                    rig.card.ClearFaults();
                    rig.reader.ResetCard();
                }
                // A card that stops before anything is recorded has the other login spend its try, which no
                // order of the closing steps can spare.
                if (recorded) {
                    EXPECT_NE(PinChangeCounterOf(rig.card), counterSeen)
                        << "the counter is behind the record";
                    for (sim::Host* host : {&other, &rig.host}) {
                        for (int use = 0; use < 2; ++use) {
                            const std::string next = OutcomeOf([&] { UseLogin(*host); });
                            EXPECT_TRUE(HasAWayOut(next)) << next;
                        }
                    }
                    EXPECT_EQ(rig.tryWatch.SpentOn(kUserPinKey), 0) << rig.tryWatch.Describe();
                }
                ExpectNothingHeld(rig.reader, rig.host);
                if (!struck || HasFailure()) {
                    break;
                }
            }
        }
    }
}

}  // namespace
}  // namespace valcora::test
