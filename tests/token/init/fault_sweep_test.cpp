// Each card command fails in turn. The sweep itself checks that nothing stays held or verified.
#include <utility>

#include "sim/plugins/biometric/biometric.h"
#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/sweep.h"

namespace valcora::test {
namespace {

using sim::Fault;
using sim::Profile;

// Has the signature of a sweep's prepare step, so it can be passed as one directly.
void LogInOfficer(Rig& rig) {
    rig.host.Login(CKU_SO, kOfficerPin);
}

// Success means the new PIN. After a failure either may be in force, and the login must know which.
void ExpectOneOfThePins(Rig& rig, const std::string& outcome, u16 key, const char* oldPin) {
    // A PIN that is neither the old nor the new one fails here. If the outcome is an error and the
    // old PIN still stands, there is nothing to compare.
    if (outcome == "ckeOK" || PinOf(rig.card, key) != oldPin) {
        EXPECT_EQ(PinOf(rig.card, key), kNewPin);
    }
    // The result of the use is ignored, because after a failure it may go either way. What counts
    // is the tries: a login that presented the wrong one of the two PINs would leave the key below
    // its limit.
    OutcomeOf([&] { UseLogin(rig.host); });
    EXPECT_EQ(rig.card.TriesLeft(key), KeyOf(rig.card, key).tryLimit);
}

TEST(SweepOf, SetPin) {
    for (const Profile profile : {Profile::Standard, Profile::Secure}) {
        // The history and the ordered change give SetPin more to write besides the PIN itself, and
        // so more places to fail.
        const sim::Card start = InitialisedCard(
            {.profile = profile, .policy = {{"UserPinHistoryCount", 2}, {"UserMustChange", 1}}});
        Sweep user{.operation = [](Rig& rig) { rig.host.SetPin(kUserPin, kNewPin); },
                   .check =
                       [](Rig& rig, const std::string& outcome) {
                           ExpectOneOfThePins(rig, outcome, kUserPinKey, kUserPin);
                       }};
        // The first sweep stops a command before it takes effect, the second loses the reply of
        // one that did. The lower bound on the count keeps a sweep that hardly ran from passing.
        EXPECT_GT(SweepFaults(start, Fault::FailBefore(), user), 20u);
        EXPECT_GT(SweepFaults(start, Fault::FailAfter(), user), 20u);
        // The sweeps above change the PIN with nobody logged in. This one repeats the change under
        // a user's login, which has to follow the new PIN.
        user.prepare = [](Rig& rig) { rig.host.Login(CKU_USER, kUserPin); };
        EXPECT_GT(SweepFaults(start, Fault::FailBefore(), user), 20u);

        const Sweep officer{.prepare = LogInOfficer,
                            .operation = [](Rig& rig) { rig.host.SetPin(kOfficerPin, kNewPin); },
                            .check =
                                [](Rig& rig, const std::string& outcome) {
                                    ExpectOneOfThePins(rig, outcome, kOfficerKey, kOfficerPin);
                                }};
        EXPECT_GT(SweepFaults(start, Fault::FailBefore(), officer), 10u);
    }
}

// Between the change and the counter's step, no login can know that its PIN is stale.
TEST(SweepOf, PinChangesCostEachLoginOneTryAtMost) {
    const sim::Card start = InitialisedCard();
    for (const CK_USER_TYPE changer : {CKU_USER, CKU_SO}) {
        // Shared by the three steps below: prepare creates it with a user's login of its own, the
        // change happens behind its back, and check uses it and lets it go.
        std::unique_ptr<sim::Host> other;
        const auto prepare = [&](Rig& rig) {
            other = std::make_unique<sim::Host>(LinkedLibrary(), rig.reader.Name());
            other->Login(CKU_USER, kUserPin);
            rig.host.Login(changer, changer == CKU_SO ? kOfficerPin : kUserPin);
        };
        const auto change = [&](Rig& rig) {
            changer == CKU_SO ? rig.host.InitPin(kNewPin) : rig.host.SetPin(kUserPin, kNewPin);
        };
        const auto check = [&](Rig& rig, const std::string&) {
            for (sim::Host* host : {other.get(), &rig.host}) {
                const int tries = rig.card.TriesLeft(kUserPinKey);
                // Taken anew for each host, so that a try spent by the first is not charged to the
                // second.
                const int spent = rig.tryWatch.SpentOn(kUserPinKey);
                // Three uses tell a login that gives up after one refusal from one that keeps
                // presenting a stale PIN, which would spend three tries.
                for (int use = 0; use < 3; ++use) {
                    OutcomeOf([&] { UseLogin(*host); });
                }
                EXPECT_GE(rig.card.TriesLeft(kUserPinKey), tries - 1);
                // The tries left are not proof enough, since a correct PIN sets them back to the
                // limit. The watch still counts a try that was spent and then restored.
                EXPECT_LE(rig.tryWatch.SpentOn(kUserPinKey) - spent, 1) << rig.tryWatch.Describe();
            }
            other.reset();
        };
        EXPECT_GT(
            SweepFaults(start, Fault::FailAfter(),
                        {.prepare = prepare, .operation = change, .check = check, .mayCostTries = true}),
            20u);
    }
}

TEST(SetPin, MovesTheCounterEvenWhenTheDateCannotBeStamped) {
    Rig rig{InitialisedCard()};
    sim::Host other = rig.NewHost();
    other.Login(CKU_USER, kUserPin);
    // This is the PUT DATA command for object 02C7, which holds the date of the change. It fails
    // before writing, after the PIN itself has been changed.
    rig.card.InjectFault(sim::StartsWith(Hex("00 DA 02 C7")), Fault::FailBefore());
    EXPECT_CK(rig.host.SetPin(kUserPin, kNewPin), ckeDeviceError);
    // The other login can learn of the new PIN only if the counter was stepped in spite of the
    // failed date; otherwise it would go on and present the old PIN.
    EXPECT_CK(UseLogin(other), ckeQenPinHasChanged);
}

TEST(SweepOf, InitPin) {
    for (const Profile profile : {Profile::Standard, Profile::Secure}) {
        sim::Card start = InitialisedCard({.profile = profile, .policy = {{"UserPinHistoryCount", 2}}});
        // Starting from a blocked PIN puts the unblocking under the sweep as well.
        Block(start, kUserPinKey);
        const Sweep sweep{.prepare = LogInOfficer,
                          .operation = [](Rig& rig) { rig.host.InitPin(kNewPin); },
                          .check =
                              [](Rig& rig, const std::string& outcome) {
                                  if (outcome != "ckeOK") {
                                      rig.Reinsert();
                                      LogInOfficer(rig);
                                      // A different PIN from the failed run's, since that run may
                                      // already have entered kNewPin in the history, and the
                                      // history would then refuse it.
                                      rig.host.InitPin("another-pin");
                                  }
                                  rig.host.Logout();
                                  rig.host.Login(CKU_USER, outcome == "ckeOK" ? kNewPin : "another-pin");
                              }};
        EXPECT_GT(SweepFaults(start, Fault::FailBefore(), sweep), 30u);
        EXPECT_GT(SweepFaults(start, Fault::FailAfter(), sweep), 30u);
    }
}

TEST(SweepOf, Enrolment) {
    const sim::Card start =
        InitialisedCard({.profile = Profile::Biometric, .policy = {{"UserKeyType", 4}}, .fingers = {3}});
    const Sweep sweep{.prepare =
                          [](Rig& rig) {
                              // The plug-ins are scripted here and not once for the whole sweep,
                              // because a run uses up its answers.
                              LogInOfficer(rig);
                              sim::LoadBiometric();
                              sim::LoadPinPrompt().answers = {{.finger = 5}, {}};
                          },
                      .operation = [](Rig& rig) { rig.host.InitPin(nullptr); },
                      .check =
                          [](Rig& rig, const std::string& outcome) {
                              // After a failure the card may hold the old finger, the new one or
                              // none, so only a success is checked for its fingers.
                              if (outcome == "ckeOK") {
                                  EXPECT_EQ(FingersOf(rig.card), Bytes{5});
                              }
                          }};
    EXPECT_GT(SweepFaults(start, Fault::FailBefore(), sweep), 50u);
}

// A success is a token that works. A failure is one that the officer can initialise again.
void ExpectUsableOrRepairable(Rig& rig, const std::string& outcome) {
    // Done after a success too, so that the trial below rests on what the card has stored and not
    // on a state left over from the run.
    rig.Reinsert();
    if (outcome != "ckeOK") {
        // A folder that is left of an unfinished token yields only to the officer.
        rig.host.Connect();
        // The outcome is ignored, as the card may not have got as far as a folder with an
        // officer's PIN to verify.
        OutcomeOf([&] { rig.host.Files().VerifySOPin(sim::Pin{kOfficerPin}.data, 16); });
        rig.host.InitToken(kOfficerPin);
    }
    // Both paths end in the same trial: the officer logs in and sets a PIN, and the user logs in
    // with it.
    LogInOfficer(rig);
    rig.host.InitPin(kNewPin);
    rig.host.Logout();
    rig.host.Login(CKU_USER, kNewPin);
}

void InitToken(Rig& rig) {
    rig.host.InitToken(kOfficerPin);
}

// The headers of the commands that may have changed the card. Their data is left out, since it can be random.
Bytes ChangesTo(const sim::Card& card) {
    constexpr u8 kSelect = 0xA4;
    constexpr u8 kGetData = 0xCA;
    Bytes headers;
    for (const sim::LogEntry& entry : card.Log()) {
        if (const u8 instruction = entry.command.at(1); instruction != kSelect && instruction != kGetData) {
            // Four bytes are class, instruction and both parameters. A PUT DATA 00 DA 02 C7 with
            // its date thus adds just those four.
            headers.insert(headers.end(), entry.command.begin(), entry.command.begin() + 4);
        }
    }
    return headers;
}

TEST(SweepOf, InitTokenOnABlankCard) {
    // A failed selection leaves the card as the command before it did, and one repair of that will do.
    Bytes lastRepaired;
    const auto check = [&](Rig& rig, const std::string& outcome) {
        const Bytes changes = ChangesTo(rig.card);
        // A success is checked without touching lastRepaired. Otherwise the exchange stores the
        // new list and yields the previous one: if a write fails and then, in the next run, the
        // selection after it, both lists are equal and the second repair is skipped. A failure
        // before the first change gives an empty list, equal to the initial one, and the card is
        // still blank.
        if (outcome == "ckeOK" || std::exchange(lastRepaired, changes) != changes) {
            ExpectUsableOrRepairable(rig, outcome);
        }
    };
    EXPECT_GT(SweepFaults(BlankCard(), Fault::FailAfter(), {.operation = InitToken, .check = check}), 300u);
}

TEST(SweepOf, InitTokenOnAUsedSecureCard) {
    sim::Card start = InitialisedCard({.profile = Profile::Secure});
    const auto check = [&](Rig& rig, const std::string& outcome) {
        const sim::File* application = rig.card.FindDf("QENPKCS");
        // An application folder equal to the one at the start means that the old token still
        // stands. Then the run cannot have succeeded, and the user's PIN must still be there: it
        // may not be lost ahead of the folder it belongs to. With the folder gone or altered,
        // nothing is asked.
        if (application != nullptr && *application == *start.FindDf("QENPKCS")) {
            EXPECT_NE(outcome, "ckeOK");
            EXPECT_EQ(PinOf(rig.card), kUserPin) << "the old token has lost its user";
        }
    };
    EXPECT_GT(SweepFaults(start, Fault::FailBefore(), {.operation = InitToken, .check = check}), 300u);
}

}  // namespace
}  // namespace valcora::test
