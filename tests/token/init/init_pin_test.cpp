/*
 * Checks how the officer sets or unblocks a user's PIN. The plan is tested first as a plain
 * function of the request and the credentials' state; the other tests run the whole operation on a
 * simulated card and look at the PIN, its history, the flags, the change counter and the tries.
 * They also cover who may call it, which PINs the policy refuses, and the PIN prompt. The longest
 * test keeps a second login open while commands fail one after another, to show that no stale PIN
 * is presented.
 */
#include <optional>
#include <string>

#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/support/between_tests.h"
#include "tests/support/replacements/manual_clock.h"
#include "tests/support/sweep_sample.h"
#include "tests/token/support/card_views.h"
#include "token/admin/init_pin_plan.h"

namespace valcora::test {
namespace {

using sim::Profile;
constexpr i64 kDay = 24 * 60 * 60;

// A given PIN needs no dialog, and method 3 ignores it. Without one, the dialog appears if the PIN
// was never set, or is blocked and can be unblocked. Fingers are enrolled unless a blocked
// credential is to be repaired first: with method 5 and PIN tries 0, the PIN is asked for and the
// fingers are left alone, but with method 4 and a PIN that cannot be unblocked, enrolment goes
// ahead.
TEST(InitPinPlan, FollowsFromTheRequestAndWhatIsBlocked) {
    using P = InitPinPlan::PinStep;
    using F = InitPinPlan::FingerStep;
    const InitPinRequest none{};
    const InitPinRequest pin{.pin = ViewOf(kNewPin)};
    const InitPinRequest forcedPin{.pin = ViewOf(kNewPin), .force = true};
    const InitPinRequest forced{.force = true};
    // Naming a method without a PIN weighs as much as force: the blocked finger key that a bare
    // request only unblocks is enrolled anew.
    const InitPinRequest byMethod{.method = 4};
    const InitPinRequest unblock{.method = 4, .unblockOnly = true};

    // The state: method, PIN tries, finger tries, most fingers, PIN can be unblocked, initialised.
    const std::tuple<InitPinRequest, UserCredentialState, P, F> cases[] = {
        {pin, {1, 0, 255, 1, true, true}, P::WithoutDialog, F::None},
        {pin, {5, 3, 3, 1, true, false}, P::WithoutDialog, F::Unblock},
        {pin, {3, 255, 3, 1, false, true}, P::None, F::Unblock},
        {forcedPin, {4, 3, 3, 1, true, true}, P::WithoutDialog, F::Enrol},
        {none, {1, 3, 255, 1, true, false}, P::Dialog, F::None},
        {none, {5, 3, 3, 1, true, false}, P::Dialog, F::Enrol},
        {none, {4, 3, 3, 1, true, true}, P::None, F::Enrol},
        {none, {4, 3, 3, 0, true, true}, P::None, F::None},
        {none, {5, 0, 3, 1, true, true}, P::Dialog, F::None},
        {none, {4, 0, 3, 1, false, true}, P::None, F::Enrol},
        {none, {4, 3, 0, 1, true, true}, P::None, F::Unblock},
        {none, {4, 0, 0, 1, true, true}, P::Dialog, F::Unblock},
        {none, {3, 0, 3, 1, true, true}, P::None, F::Enrol},
        {forced, {4, 3, 0, 1, true, true}, P::None, F::Enrol},
        {byMethod, {4, 3, 0, 1, true, true}, P::None, F::Enrol},
        {unblock, {4, 3, 3, 1, true, true}, P::None, F::Unblock},
        {unblock, {4, 0, 3, 1, true, true}, P::WithoutDialog, F::None},
        {unblock, {4, 0, 0, 1, true, true}, P::WithoutDialog, F::Unblock},
    };
    int row = 0;
    for (const auto& [request, state, pinStep, fingerStep] : cases) {
        const InitPinPlan plan = MakeInitPinPlan(request, state);
        EXPECT_EQ(std::pair(plan.pinStep, plan.fingerStep), std::pair(pinStep, fingerStep)) << "row " << row;
        ++row;
    }
    // Method 1 has no fingers, and its PIN is set and not blocked, so nothing is left to do. That
    // is reported as a bad argument and not as a silent success.
    EXPECT_CK(MakeInitPinPlan(none, {1, 3, 255, 1, true, true}), ckeArgumentsBad);
    // The policy's 200 is cut down to 10, one for each finger.
    EXPECT_EQ(MakeInitPinPlan(none, {3, 255, 3, 200, true, true}).maxFingers, 10);
}

TEST(InitPin, SetsThePinAndRecordsTheChange) {
    OfficerRig rig{InitialisedCard({.policy = {{"UserPinHistoryCount", 2}}, .userPin = ""})};
    // Another process has set a flag since this one connected.
    FileOf(rig.card, "QENPKCS", 0xC000).data.at(96) |= CKF_WRITE_PROTECTED;
    // The day's distance tells the date written by this change from one written when the card was
    // set up.
    AdvanceClock(kDay);
    rig.host.InitPin("abc");

    EXPECT_EQ(PinOf(rig.card), "abc");
    // The history keeps a digest: this is the well-known SHA-1 value of "abc".
    EXPECT_EQ(ToHex(FileOf(rig.card, "QENPKCS", 0xB000).records.at(0)),
              ToHex(Hex("A9993E364706816ABA3E25717850C26C9CD0D89D")));
    // In PKCS #11 flags this is 0x400 for an initialised token plus 1, 2, 4 and 8. The 2 is the
    // write protection set behind the host's back, and the 8 is the user PIN that this call has
    // set.
    EXPECT_EQ(StoredFlagsOf(rig.card), 0x40Fu);
    EXPECT_EQ(PinChangeCounterOf(rig.card), 2);
    EXPECT_EQ(TextOf(PinStateOf(rig.card)[0x2C7]), "20250116");
    EXPECT_CK(UseLogin(rig.host), ckeOK);
    ExpectAtRest(rig);
}

// The card would let a verified user change their own PIN, and refuse the rest of the run.
TEST(InitPin, IsRefusedToAnybodyButTheOfficerBeforeTheCardIsAsked) {
    const u8* pin = sim::Pin{kNewPin}.data;
    const std::function<void(IFileSystem&)> forms[] = {
        [&](IFileSystem& files) { files.InitPIN(pin, 9); },
        [&](IFileSystem& files) { files.InitPIN(nullptr, 0); },
        [&](IFileSystem& files) { files.InitPINWithMethod(pin, 9, 1); },
        [&](IFileSystem& files) { files.InitPINWithMethodEx(pin, 9, 1, 0); },
        [&](IFileSystem& files) { files.InitPINWithMethodEx(nullptr, 0, 4, 1); },
    };
    const sim::Card start = InitialisedCard();
    const sim::PromptScript& prompt = sim::LoadPinPrompt();
    for (const bool userLoggedIn : {false, true}) {
        SCOPED_TRACE(userLoggedIn);
        Rig rig{start};
        if (userLoggedIn) {
            rig.host.Login(CKU_USER, kUserPin);
        }
        const sim::File before = rig.card.Mf();
        // The rig's login has sent commands of its own. With the log cleared, an empty one
        // afterwards proves that the refusal came before any command to the card.
        rig.card.ClearLog();
        for (const auto& form : forms) {
            EXPECT_CK(form(rig.host.Files()), ckeUserNotLoggedIn);
        }
        EXPECT_TRUE(rig.card.Log().empty());
        EXPECT_TRUE(prompt.calls.empty());
        EXPECT_EQ(rig.card.Mf(), before);
        if (userLoggedIn) {
            // The refused calls must not cost the user the login that was open.
            EXPECT_CK(UseLogin(rig.host), ckeOK);
        }
    }
}

TEST(InitPin, UnblocksOnEveryProfileButNotForABadPin) {
    for (const Profile profile : kAllProfiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        OfficerRig rig{
            InitialisedCard({.profile = profile, .policy = {{"UserMinNum", 1}, {"UserPinHistoryCount", 1}}})};
        Block(rig.card, kUserPinKey);
        // The four refusals have different grounds: no digit where the policy wants one, a PIN
        // found in the history, two characters, and seventeen.
        EXPECT_CK(rig.host.InitPin("no-digits"), ckePinInvalid);
        EXPECT_CK(rig.host.InitPin(kUserPin), ckePinInvalid);
        EXPECT_CK(rig.host.InitPin("12"), ckePinLenRange);
        EXPECT_CK(rig.host.InitPin("12345678901234567"), ckePinLenRange);
        // Still blocked, so a PIN is judged before the unblocking begins. Otherwise a refused one
        // would leave the old PIN usable again.
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 0);

        rig.host.InitPin(kNewPin);
        rig.host.Logout();
        EXPECT_CK(rig.host.Login(CKU_USER, kNewPin), ckeOK);
    }
}

TEST(InitPin, ThePolicyLimitsUnblocking) {
    // 0 sets no limit: the PIN is unblocked once more than the highest limit, 254, would allow.
    constexpr int kBeyondAnyLimit = 255;
    for (const auto& [limit, allowed] :
         {std::pair{2u, 2}, std::pair{255u, 0}, std::pair{0u, kBeyondAnyLimit}}) {
        OfficerRig rig{InitialisedCard({.policy = {{"UserMaxUnblock", limit}}})};
        // The loop goes one round past the allowance. With limit 2, rounds 0 and 1 succeed and
        // round 2 is refused; with 255, round 0 is already refused; with 0, no round may fail.
        for (int unblocks = 0; unblocks <= allowed; ++unblocks) {
            // Needed in each round, because a successful InitPin has just lifted the block.
            Block(rig.card, kUserPinKey);
            EXPECT_EQ(OutcomeOf([&] { rig.host.InitPin(kNewPin); }),
                      unblocks < allowed || limit == 0 ? "ckeOK" : "ckeDeviceError")
                << limit;
        }
    }
}

TEST(InitPin, AnUnblockingOrdersOrWithdrawsAChangeAsThePolicySays) {
    for (const u8 afterUnlock : {u8{0}, u8{1}}) {
        OfficerRig rig{
            InitialisedCard({.policy = {{"UserMustChange", 1}, {"UserMustChangeAfterUnlock", afterUnlock}}})};
        EXPECT_EQ(PinStateOf(rig.card)[0x2C4], Bytes{0xA1}) << "the first PIN leaves the order alone";
        Block(rig.card, kUserPinKey);
        rig.host.InitPin(kNewPin);
        // The first PIN left A1 here. The unblocking replaces it with the policy's own value, so 0
        // withdraws the order to change and 1 renews it.
        EXPECT_EQ(PinStateOf(rig.card)[0x2C4], Bytes{afterUnlock});
    }
}

TEST(InitPin, UnblockingAloneKeepsThePinAndNeverMarksARandomOne) {
    for (const Profile profile : {Profile::Standard, Profile::Secure}) {
        OfficerRig rig{InitialisedCard({.profile = profile})};
        Block(rig.card, kUserPinKey);
        // The last argument asks for unblocking alone, which is why no PIN is given and no dialog
        // is scripted.
        rig.host.Files().InitPINWithMethodEx(nullptr, 0, 1, 1);
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 10);
        EXPECT_EQ(PinOf(rig.card), kUserPin);

        OfficerRig fresh{InitialisedCard({.profile = profile, .userPin = ""})};
        // There was no user PIN to keep. Marking one as set would announce a PIN that nobody has
        // chosen.
        fresh.host.Files().InitPINWithMethodEx(nullptr, 0, 1, 1);
        EXPECT_EQ(StoredFlagsOf(fresh.card) & CKF_USER_PIN_INITIALIZED, 0u);
    }
}

TEST(InitPin, TheDialogAsksForAPinThatWasNeverSetOrIsBlocked) {
    OfficerRig rig{InitialisedCard({.userPin = ""})};
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    prompt.answers = {{.pin = kUserPin}, {.pin = kNewPin}};

    rig.host.InitPin(nullptr);
    EXPECT_EQ(PinOf(rig.card), kUserPin);
    // After a success the prompt gets no cleanup call, unlike the failures in the last test.
    EXPECT_EQ(prompt.calls, std::vector<std::string>{"qenInitPIN"});
    const qenData& seen = prompt.pinDialogs.at(0);
    EXPECT_EQ(seen.mode, VerificationMethod::Pin);
    // A PKCS #11 label is padded with blanks and has no terminating null, so its length has to be
    // passed along.
    EXPECT_EQ(std::string(seen.label, seen.labelLength), "Test token                      ");
    EXPECT_EQ(seen.slotValue, 1u);
    EXPECT_NE(seen.hCard, 0u);

    // The PIN is now set and not blocked, so no dialog is due. The second answer stays in the
    // queue until the block below makes the next call ask.
    EXPECT_CK(rig.host.InitPin(nullptr), ckeArgumentsBad);
    Block(rig.card, kUserPinKey);
    rig.host.InitPin(nullptr);
    EXPECT_EQ(PinOf(rig.card), kNewPin);
}

// The user's new PIN goes to the card in CHANGE REFERENCE DATA, or wrapped in a key load where the card
// takes PINs only that way.
bool SendsUserPin(ByteView command) {
    // The length test keeps the indexing and first(4) within bounds. The plain form has to match
    // all four header bytes, so that a change of another key is not mistaken for the user's.
    return command.size() > 4 && command[1] == 0x24 &&
           (ToHex(command.first(4)) == "00 24 01 80" || command[0] == 0x80);
}

// However the change or a step after it fails, the card may hold the new PIN: every process that keeps the
// user's login learns of it at its next bracket, and presents nothing. The officer's login goes on.
TEST(InitPin, ThatFailsAfterTheChangeEndsKeptUserLoginsAtNoCost) {
    struct Form {
        const char* name;
        Profile profile;
        bool blocked;
        bool dialog;
    };
    const Form forms[] = {
        {"given", Profile::Standard, false, false},
        {"given, wrapped", Profile::Protected, false, false},
        {"given, unblocking", Profile::Standard, true, false},
        {"from the dialog, unblocking", Profile::Standard, true, true},
    };
    const std::pair<const char*, sim::Fault> faults[] = {
        {"reply lost", sim::Fault::FailAfter()},
        {"refused", sim::Fault::Status(0x6F00)},
    };
    for (const Form& form : forms) {
        const sim::Card start = InitialisedCard({.profile = form.profile});
        for (const auto& [faultName, fault] : faults) {
            // Starts as true so that the first round runs. The sweep ends with the first position
            // beyond the last command: no fault strikes there, and that run must succeed.
            bool struck = true;
            // Counted from the change: the change itself, then each command after it until none is left.
            for (std::size_t after = FirstSweptPosition(); struck; after = NextSweptPosition(after)) {
                SCOPED_TRACE(std::string{form.name} + ", " + faultName + " at the change's command +" +
                             std::to_string(after));
                Rig rig{start};
                sim::Host other = rig.NewHost();
                other.Login(CKU_USER, kUserPin);
                rig.host.Login(CKU_SO, kOfficerPin);
                // The block comes after both logins, since the other host could not log in with a
                // blocked PIN.
                if (form.blocked) {
                    Block(rig.card, kUserPinKey);
                }
                if (form.dialog) {
                    sim::LoadPinPrompt().answers = {{.pin = kNewPin}};
                }
                struck = false;
                std::optional<std::size_t> sinceChange;
                rig.card.InjectFault(
                    [&](ByteView command) {
                        // The count is empty until the change is sent, then 0, 1, 2 and so on.
                        // With after at 2, the fault hits the second command behind the change. An
                        // empty optional equals no number, so nothing before the change is hit.
                        if (!sinceChange && SendsUserPin(command)) {
                            sinceChange = 0;
                        } else if (sinceChange) {
                            ++*sinceChange;
                        }
                        // Remembers a hit for good, because later commands no longer match and
                        // would otherwise reset it.
                        struck = struck || sinceChange == after;
                        return sinceChange == after;
                    },
                    fault);
                const std::string outcome = OutcomeOf([&] {
                    if (form.dialog) {
                        rig.host.InitPin(nullptr);
                    } else {
                        rig.host.InitPin(kNewPin);
                    }
                });
                // Without this, a run that failed before the change would look like one that no
                // fault had struck, and would end the sweep early.
                ASSERT_TRUE(sinceChange.has_value()) << "the PIN never went to the card: " << outcome;
                if (!struck) {
                    EXPECT_EQ(outcome, "ckeOK");
                }
                // The uses below must meet a card that answers normally, or a leftover fault could
                // pass for a stale login.
                rig.card.ClearFaults();
                // A refused clearing of the officer, at the end of a bracket, leaves the officer verified for
                // the officer's own login until its next bracket.
                ExpectNothingHeld(rig.reader, rig.host);
                EXPECT_FALSE(rig.card.IsVerified(kUserPinKey));

                const bool changed = PinOf(rig.card) == kNewPin;
                const std::string next = OutcomeOf([&] { UseLogin(other); });
                // If the card has the new PIN, the other login has to be told. If it kept the old
                // one, both results are accepted: a needless notice costs no try.
                if (changed) {
                    EXPECT_EQ(next, "ckeQenPinHasChanged");
                } else {
                    EXPECT_TRUE(next == "ckeOK" || next == "ckeQenPinHasChanged") << next;
                }
                // The officer's login outlives the failure and still works without another login.
                EXPECT_CK(UseLogin(rig.host), ckeOK);
                EXPECT_EQ(rig.tryWatch.SpentOn(kUserPinKey), 0) << rig.tryWatch.Describe();
                EXPECT_EQ(rig.tryWatch.SpentOn(kOfficerKey), 0) << rig.tryWatch.Describe();
            }
        }
    }
}

TEST(InitPin, ADialogThatFailsChangesNothing) {
    IN_A_PROCESS_OF_ITS_OWN();
    OfficerRig rig{InitialisedCard({.userPin = ""})};
    const sim::File before = rig.card.Mf();
    EXPECT_CK(rig.host.InitPin(nullptr), ckeFunctionFailed) << "without the library";

    // A ChangePin status does not fit this dialog and fails even though a PIN comes with it. The
    // last case claims a length of 0xFFFFFFFF, which must be refused as out of range and not taken
    // at its word.
    const std::pair<sim::Answer, std::string> cases[] = {
        {{.status = DialogStatus::Cancelled}, "ckeFunctionCancelled"},
        {{.status = DialogStatus::DeviceRemoved}, "ckeDeviceRemoved"},
        {{.status = DialogStatus::ChangePin, .pin = kNewPin}, "ckeFunctionFailed"},
        {{.pin = "12345678901234567"}, "ckePinLenRange"},
        {{.afterPinDialog = [](qenData& data) { data.pinLength = 0xFFFFFFFF; }}, "ckePinLenRange"},
    };
    for (const auto& [answer, error] : cases) {
        sim::PromptScript& prompt = sim::LoadPinPrompt();
        prompt.answers = {answer};
        EXPECT_EQ(OutcomeOf([&] { rig.host.InitPin(nullptr); }), error);
        // The cleanup follows a dialog that failed and also one whose PIN was then refused for its
        // length.
        EXPECT_EQ(prompt.calls, (std::vector<std::string>{"qenInitPIN", "qenInitCleanup"}));
    }
    // The snapshot predates the first call, so this one comparison covers the missing library and
    // all the failed dialogs.
    EXPECT_EQ(rig.card.Mf(), before);
    ExpectAtRest(rig);
}

}  // namespace
}  // namespace valcora::test
