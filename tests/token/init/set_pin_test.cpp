#include <algorithm>
#include <array>
#include <functional>

#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/support/between_tests.h"
#include "tests/support/log_capture.h"
#include "tests/support/replacements/manual_clock.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/login_ways.h"
#include "tests/token/support/tries_watch.h"

namespace valcora::test {
namespace {

using sim::Profile;
constexpr i64 kDay = 24 * 60 * 60;

// Each status with which a dialog can fail, and what SetPIN then gives.
constexpr std::pair<DialogStatus, const char*> kDialogFailures[] = {
    {DialogStatus::Cancelled, "ckeFunctionCancelled"},
    {DialogStatus::NotRun, "ckeFunctionFailed"},
    {DialogStatus::ChangePin, "ckeFunctionFailed"},
    {DialogStatus::DeviceRemoved, "ckeDeviceRemoved"},
    {DialogStatus{9}, "ckeFunctionFailed"},
};

TEST(SetPin, EndsOtherLoginsAtNoCostAndKeepsItsOwn) {
    const sim::Card start = InitialisedCard();
    for (const bool loggedIn : {true, false}) {
        Rig rig{start};
        FileOf(rig.card, "QENCARDMOD", 0x4001).data.at(3) = 255;
        sim::Host other = rig.NewHost();
        other.Login(CKU_USER, kUserPin);
        if (loggedIn) {
            rig.host.Login(CKU_USER, kUserPin);
        }
        rig.host.SetPin(kUserPin, kNewPin);
        ExpectAtRest(rig);

        EXPECT_EQ(PinOf(rig.card), kNewPin);
        EXPECT_EQ(PinChangeCounterOf(rig.card), 0);
        EXPECT_CK(UseLogin(rig.host), ckeOK);
        EXPECT_CK(UseLogin(other), ckeQenPinHasChanged);
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 10);
    }
}

TEST(SetPin, TheOfficerChangesOnlyTheOfficersPin) {
    for (const Profile profile : kAllProfiles) {
        OfficerRig rig{InitialisedCard(
            {.profile = profile, .policy = {{"UserMustChange", 1}, {"AdminMinChars", 5}}, .userPin = ""})};
        const auto userState = PinStateOf(rig.card);
        AdvanceClock(kDay);
        {
            const TriesWatch tries{rig.card};
            EXPECT_CK(rig.host.SetPin("wrong", "four"), ckePinLenRange);
            EXPECT_TRUE(tries.Spends().empty()) << "refused before the old PIN is tried\n"
                                                << tries.Describe();
        }
        EXPECT_CK(rig.host.SetPin("wrong", kNewPin), ckePinIncorrect);
        EXPECT_CK(rig.host.SetPin(kOfficerPin, "four"), ckePinLenRange);
        rig.host.SetPin(kOfficerPin, kNewPin);

        EXPECT_EQ(PinOf(rig.card, kOfficerKey), kNewPin);
        EXPECT_EQ(PinChangeCounterOf(rig.card), 2);
        EXPECT_EQ(PinStateOf(rig.card), userState);
        EXPECT_CK(UseLogin(rig.host), ckeOK);
        ExpectAtRest(rig);
    }
}

TEST(SetPin, RefusalsLeaveThePinAndTheCardUnverified) {
    Rig fresh{InitialisedCard({.userPin = ""})};
    EXPECT_CK(fresh.host.SetPin(kUserPin, kNewPin), ckeUserPinNotInitialized);

    Rig rig{InitialisedCard({.policy = {{"UserMinNum", 1}, {"UserMinChars", 6}, {"UserMaxAttempts", 2}}})};
    const std::tuple<const char*, const char*, std::string, int> steps[] = {
        {kUserPin, "no-digits", "ckePinInvalid", 2}, {"wrong", "12345678901234567", "ckePinLenRange", 2},
        {"wrong", "no-digits", "ckePinInvalid", 2},  {"wrong", "four4", "ckePinLenRange", 2},
        {"", kNewPin, "ckePinLenRange", 2},          {"wrong", kNewPin, "ckePinIncorrect", 1},
        {"wrong", kNewPin, "ckePinLocked", 0},       {kUserPin, kNewPin, "ckePinLocked", 0},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(OutcomeOf([&] { rig.host.SetPin(get<0>(step), get<1>(step)); }), get<2>(step));
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), get<3>(step));
        ExpectAtRest(rig);
    }
    EXPECT_CK(rig.host.SetPin(nullptr, nullptr), ckePinLocked) << "before any dialog";
    EXPECT_EQ(PinOf(rig.card), kUserPin);
    EXPECT_EQ(PinChangeCounterOf(rig.card), 2);
}

TEST(SetPin, TheHistoryRefusesTheLastPins) {
    Rig rig{InitialisedCard({.policy = {{"UserPinHistoryCount", 2}}, .userPin = "first"})};
    EXPECT_CK(rig.host.SetPin("first", "first"), ckePinInvalid);
    rig.host.SetPin("first", "second");
    EXPECT_CK(rig.host.SetPin("second", "first"), ckePinInvalid);
    rig.host.SetPin("second", "third");
    EXPECT_CK(rig.host.SetPin("third", "first"), ckeOK);
}

TEST(SetPin, IsTheWayOutOfAnExpiredPin) {
    const std::pair<Policy, i64> cases[] = {{{{"UserMustChange", 1}}, 11 * 60},
                                            {{{"DeltaInDays", 30}}, 30 * kDay}};
    for (const auto& [policy, wait] : cases) {
        Rig rig{InitialisedCard({.policy = policy})};
        EXPECT_EQ(rig.host.TokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED, 0u);
        AdvanceClock(wait);
        rig.host.Login(CKU_USER, kUserPin);
        EXPECT_CK(UseLogin(rig.host), ckePinExpired);

        sim::PromptScript& prompt = sim::LoadPinPrompt();
        prompt.answers = {{.pin = kNewPin}};
        rig.host.SetPin(kUserPin, nullptr);
        EXPECT_EQ(static_cast<u32>(prompt.pinDialogs.at(0).status), 1u);
        EXPECT_CK(UseLogin(rig.host), ckeOK);
        EXPECT_EQ(rig.host.TokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED, 0u);
    }
}

class SetPinDialog : public TokenTest {
protected:
    SetPinDialog() : TokenTest(InitialisedCard({.policy = {{"UserPinHistoryCount", 3}}})) {
        host.Login(CKU_USER, kUserPin);
    }
};

class LoggedSetPinDialog : public SetPinDialog, public testing::WithParamInterface<i32> {};

TEST_P(LoggedSetPinDialog, SuppliesWhatTheCallerLeftOut) {
    IN_A_PROCESS_OF_ITS_OWN();
    const LogCapture log{GetParam()};
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    prompt.answers = {{.pin = "second-pin"},
                      {.pin = "ignored", .oldPin = "second-pin"},
                      {.pin = "officer-too", .oldPin = kOfficerPin}};
    host.SetPin(kUserPin, nullptr);
    host.SetPin(nullptr, "third-pin");
    EXPECT_EQ(PinOf(card), "third-pin");

    const qenData& first = prompt.pinDialogs.at(0);
    EXPECT_EQ(TextOf({first.oldPin, first.oldPinLength}), kUserPin);
    EXPECT_EQ(std::tuple(first.status, first.officerLoggedIn, first.modulusLength),
              std::tuple(DialogStatus::Success, 0, 128u));

    host.Logout();
    host.Login(CKU_SO, kOfficerPin);
    host.SetPin(nullptr, nullptr);
    EXPECT_EQ(prompt.pinDialogs.back().officerLoggedIn, 1);
    EXPECT_EQ(PinOf(card, kOfficerKey), "officer-too");

    const std::string logged = log.AllText();
    for (const char* secret : {kUserPin, "second-pin", "third-pin", "officer-too"}) {
        EXPECT_FALSE(Contains(logged, secret)) << secret;
    }
}

FOR_EVERY_DEBUG_LEVEL(LoggedSetPinDialog);

// Every dialog that runs moves the counter first, since it may change the PIN itself: the other logins end at
// no cost, and this one follows the counter. Only a cancel or a success tells that the dialog sent no change;
// after any other failure the card may hold either PIN, the counter moves again and this login ends too.
TEST_F(SetPinDialog, ThatFailsChangesNothing) {
    IN_A_PROCESS_OF_ITS_OWN();
    const sim::File before = card.Mf();
    EXPECT_CK(host.SetPin(kUserPin, nullptr), ckeFunctionFailed) << "without the library";
    EXPECT_EQ(card.Mf(), before) << "no dialog, no counter moved";

    const auto spoilt = [](std::function<void(qenData&)> spoil) {
        return sim::Answer{.pin = kNewPin, .oldPin = kUserPin, .afterPinDialog = std::move(spoil)};
    };
    const std::tuple<sim::Answer, std::string, bool> cases[] = {
        {{.status = DialogStatus::Cancelled}, "ckeFunctionCancelled", false},
        {{.status = DialogStatus::DeviceRemoved}, "ckeDeviceRemoved", true},
        {{.status = DialogStatus::ChangePin}, "ckeFunctionFailed", true},
        {spoilt([](qenData& data) { data.mode = VerificationMethod::PinAndFinger; }), "ckeFunctionFailed",
         false},
        {spoilt([](qenData& data) { data.mode = VerificationMethod{9}; }), "ckeFunctionFailed", false},
        {spoilt([](qenData& data) { data.pinLength = 17; }), "ckePinLenRange", false},
        {spoilt([](qenData& data) { data.pinLength = 0xFFFFFFFF; }), "ckePinLenRange", false},
        {spoilt([](qenData& data) { data.oldPinLength = 65; }), "ckePinLenRange", false},
    };
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    const u8 counterBefore = PinChangeCounterOf(card);
    u8 counter = counterBefore;
    for (const auto& [answer, error, endsTheLogin] : cases) {
        SCOPED_TRACE(error);
        prompt.answers = {answer};
        EXPECT_EQ(OutcomeOf([&] { host.SetPin(nullptr, nullptr); }), error);
        counter = static_cast<u8>(counter + (endsTheLogin ? 2 : 1));
        EXPECT_EQ(PinChangeCounterOf(card), counter);
        EXPECT_EQ(OutcomeOf([&] { UseLogin(host); }), endsTheLogin ? "ckeQenPinHasChanged" : "ckeOK");
        if (endsTheLogin) {
            host.Logout();
            host.Login(CKU_USER, kUserPin);
        }
    }
    // Apart from the counter, the card is as it was.
    PinChangeCounterOf(card) = counterBefore;
    EXPECT_EQ(card.Mf(), before);
    EXPECT_EQ(card.TriesLeft(kUserPinKey), 10);
}

// The record has no room for a longer old PIN, so the dialog asks for it as if none had been given.
TEST_F(SetPinDialog, AsksForAnOldPinTooLongForItsRecord) {
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    prompt.answers = {{.pin = kNewPin, .oldPin = kUserPin}};
    host.SetPin(std::string(65, 'x'), nullptr);
    EXPECT_EQ(prompt.pinDialogs.at(0).oldPinLength, 0u);
    EXPECT_EQ(PinOf(card), kNewPin);
    EXPECT_EQ(card.TriesLeft(kUserPinKey), 10);
    EXPECT_CK(UseLogin(host), ckeOK);
}

// No PIN has such a length: the card could only refuse it, and spend a try.
TEST(SetPin, AnOldPinOfNoPossibleLengthFromTheDialogIsNeverPresented) {
    const sim::Card start = InitialisedCard();
    const std::string tooLong(65, 'x');
    struct Case {
        CK_USER_TYPE owner;
        std::vector<std::size_t> lengths;
    };
    const Case cases[] = {
        {CKU_USER, {0, 1, 2, 17, 24, 64}},
        // The officer's key has 8, 16 or 24 bytes, but VERIFY proves only a PIN.
        {CKU_SO, {0, 1, 2, 17, 23, 24, 25, 64}},
    };
    for (const Case& c : cases) {
        const u16 key = c.owner == CKU_SO ? kOfficerKey : kUserPinKey;
        for (const sim::Pin given : {sim::Pin{nullptr}, sim::Pin{tooLong}}) {
            for (const std::size_t length : c.lengths) {
                SCOPED_TRACE(std::to_string(c.owner) + ", " + std::to_string(given.length) + ", " +
                             std::to_string(length));
                Rig rig{start};
                rig.host.Login(c.owner, c.owner == CKU_SO ? kOfficerPin : kUserPin);
                const int tries = rig.card.TriesLeft(key);
                sim::LoadPinPrompt().answers = {{.pin = kNewPin,
                                                 .oldPin = std::string(length, '7'),
                                                 .afterPinDialog = [&](qenData&) { rig.card.ClearLog(); }}};
                EXPECT_CK(rig.host.SetPin(given, nullptr), ckePinLenRange);
                EXPECT_TRUE(rig.card.Log().empty()) << "nothing goes to the card after the dialog";
                EXPECT_EQ(rig.card.TriesLeft(key), tries);
                ExpectAtRest(rig);
            }
        }
    }
}

TEST_F(SetPinDialog, ThatChangesThePinItselfLeavesATicketInPlaceOfTheOldPin) {
    sim::LoadPinPrompt().answers = {{.pin = kNewPin, .byTicket = true}};
    host.SetPin(kUserPin, nullptr);
    ExpectAtRest(*this);
    EXPECT_EQ(PinOf(card), kNewPin);
    EXPECT_EQ(PinChangeCounterOf(card), 4) << "before the dialog, and for logins made while it ran";
    EXPECT_CK(UseLogin(host), ckeOK);
    EXPECT_EQ(card.TriesLeft(kUserPinKey), 10);

    // The card drops the ticket with the next change, so the token must too.
    host.SetPin(kNewPin, "third-pin");
    EXPECT_CK(UseLogin(host), ckeOK);
}

TEST_F(SetPinDialog, WithABadTicketEndsEveryLoginAtNoCost) {
    const std::function<void(qenData&)> spoilers[] = {
        [](qenData& data) { data.pinTicketLength = 1025; },
        [](qenData& data) { data.secondTicketLength = 1025; },
    };
    const sim::Card start = Snapshot(card);
    for (const auto& spoil : spoilers) {
        Insert(start);
        host.Login(CKU_USER, kUserPin);
        sim::LoadPinPrompt().answers = {{.pin = kNewPin, .byTicket = true, .afterPinDialog = spoil}};
        EXPECT_CK(host.SetPin(kUserPin, nullptr), ckeGeneralError);
        ExpectAtRest(*this);
        EXPECT_CK(UseLogin(host), ckeQenPinHasChanged);
        EXPECT_EQ(card.TriesLeft(kUserPinKey), 10);
    }
}

// The card holds the new PIN whatever the dialog says afterwards: no login may go on presenting the old one.
TEST_F(SetPinDialog, ThatChangesThePinAndThenFailsEndsEveryLoginAtNoCost) {
    const sim::Card start = Snapshot(card);
    for (const bool loggedIn : {true, false}) {
        for (const auto& [status, error] : kDialogFailures) {
            SCOPED_TRACE(std::to_string(loggedIn) + error);
            Insert(start);
            sim::Host other = NewHost();
            other.Login(CKU_USER, kUserPin);
            if (loggedIn) {
                host.Login(CKU_USER, kUserPin);
            }
            sim::LoadPinPrompt().answers = {
                {.pin = kNewPin, .byTicket = true, .afterPinDialog = [given = status](qenData& data) {
                     data.status = given;
                 }}};
            EXPECT_EQ(OutcomeOf([&] { host.SetPin(kUserPin, nullptr); }), error);
            ExpectAtRest(*this);
            EXPECT_EQ(PinOf(card), kNewPin);
            EXPECT_EQ(PinChangeCounterOf(card), 4);
            if (loggedIn) {
                EXPECT_CK(UseLogin(host), ckeQenPinHasChanged);
            }
            EXPECT_CK(UseLogin(other), ckeQenPinHasChanged);
            EXPECT_EQ(card.TriesLeft(kUserPinKey), 10);
        }
    }
}

// Without a login, the transport PIN opens the counter's file, and a reset by another program drops it: the
// dialog must still find the counter moved before it runs, and the change must still go through.
TEST(SetPin, ADialogWithoutALoginMovesTheCounterFirstAlsoAfterAReset) {
    const sim::Card start = InitialisedCard();
    for (const bool byTicket : {false, true}) {
        SCOPED_TRACE(byTicket);
        Rig rig{start};
        sim::Host other = rig.NewHost();
        other.Login(CKU_USER, kUserPin);
        rig.card.InjectFault(0, sim::Fault::ResetAfter());
        OutcomeOf([&] { UseLogin(other); });
        rig.card.ClearFaults();
        u8 counterWhenTheDialogRan = 0;
        sim::LoadPinPrompt().answers = {
            {.pin = kNewPin, .oldPin = kUserPin, .byTicket = byTicket, .afterPinDialog = [&](qenData&) {
                 counterWhenTheDialogRan = PinChangeCounterOf(rig.card);
             }}};
        rig.host.SetPin(nullptr, nullptr);
        ExpectAtRest(rig);
        EXPECT_EQ(PinOf(rig.card), kNewPin);
        EXPECT_EQ(counterWhenTheDialogRan, 3);
        EXPECT_CK(UseLogin(other), ckeQenPinHasChanged);
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 10);
    }
}

// Where the user needs a finger too, the old PIN alone does not open the counter's file: without a login the
// transport PIN does, also once another program has reset the card. The other logins must end at no cost.
TEST(SetPin, WithoutALoginOnACardOfPinAndFingerMovesTheCounter) {
    const sim::Card start = InitialisedCard(FingerRecipe(VerificationMethod::PinAndFinger));
    // By the token, and by a dialog that changes the PIN itself, which moves the counter before and after.
    for (const bool byTicket : {false, true}) {
        for (const bool reset : {false, true}) {
            SCOPED_TRACE(testing::Message() << byTicket << reset);
            Rig rig{start};
            sim::Host other = rig.NewHost();
            sim::LoadBiometric();
            sim::LoadPinPrompt().answers = {{.pin = kUserPin}};
            other.LoginByDialog(CKU_USER);
            if (reset) {
                rig.reader.ResetCard();
            }
            const u8 counter = PinChangeCounterOf(rig.card);
            if (byTicket) {
                sim::LoadPinPrompt().answers = {{.pin = kNewPin, .oldPin = kUserPin, .byTicket = true}};
                rig.host.SetPin(nullptr, nullptr);
            } else {
                rig.host.SetPin(kUserPin, kNewPin);
            }
            ExpectAtRest(rig);
            EXPECT_EQ(PinOf(rig.card), kNewPin);
            EXPECT_EQ(PinChangeCounterOf(rig.card), static_cast<u8>(counter + (byTicket ? 2 : 1)));
            const TriesWatch tries{rig.card};
            EXPECT_CK(UseLogin(other), ckeQenPinHasChanged);
            EXPECT_TRUE(tries.Spends().empty()) << tries.Describe();
            EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 10);
        }
    }
}

// A card issued with a transport PIN of its own opens the counter's file to nobody without a login. The
// change goes through all the same, and the key that the installation's PIN does not fit is given it once in
// the whole call: each refusal costs one of its tries.
TEST(SetPin, ADialogWithoutALoginGoesOnWhereTheCardHasAnotherTransportPin) {
    sim::Card start = InitialisedCard();
    sim::Key& transport = FileOf(start, {}, kTransportKey).key;
    transport.secret = Bytes{'O', 't', 'h', 'e', 'r', '-', 'P', 'I', 'N'};
    transport.tryLimit = transport.triesLeft = 10;
    for (const bool byTicket : {false, true}) {
        SCOPED_TRACE(byTicket);
        Rig rig{start};
        const int transportTries = rig.card.TriesLeft(kTransportKey);
        sim::LoadPinPrompt().answers = {{.pin = kNewPin, .oldPin = kUserPin, .byTicket = byTicket}};
        EXPECT_CK(rig.host.SetPin(nullptr, nullptr), ckeOK);
        ExpectAtRest(rig);
        EXPECT_EQ(PinOf(rig.card), kNewPin);
        EXPECT_GE(rig.card.TriesLeft(kTransportKey), transportTries - 1);
        EXPECT_FALSE(rig.card.IsVerified(kTransportKey));
    }
}

// The dialog has verified the old PIN, and the card has refused the new one: the PIN must not stay verified,
// whoever is logged in.
TEST_F(SetPinDialog, ThatVerifiedThePinAndThenFailedLeavesItUnverified) {
    const sim::Card start = Snapshot(card);
    const int officerTries = card.TriesLeft(kOfficerKey);
    for (const LoginState state : {LoginState::User, LoginState::Nobody, LoginState::Officer}) {
        SCOPED_TRACE(static_cast<int>(state));
        Insert(start);
        if (state == LoginState::User) {
            host.Login(CKU_USER, kUserPin);
        } else if (state == LoginState::Officer) {
            host.Login(CKU_SO, kOfficerPin);
        }
        sim::LoadPinPrompt().answers = {{.pin = "New-Pin-Of-17-Chr", .byTicket = true}};
        EXPECT_CK(host.SetPin(kUserPin, nullptr), ckeFunctionFailed);
        ExpectAtRest(*this);
        EXPECT_EQ(PinOf(card), kUserPin);
        // The dialog cannot tell whether its change reached the card: no login may present either PIN.
        EXPECT_EQ(PinChangeCounterOf(card), 4);
        if (state != LoginState::Nobody) {
            EXPECT_CK(UseLogin(host), ckeQenPinHasChanged);
        }
        EXPECT_EQ(card.TriesLeft(kUserPinKey), 10);
        EXPECT_EQ(card.TriesLeft(kOfficerKey), officerTries);
    }
}

// A ticket is only ever the user's: with the officer logged in, such a dialog has changed the user's PIN, and
// not the officer's that was asked for. Whatever it reports, no login may go on with the user's old PIN, and
// the officer's PIN is never tried with it.
TEST(SetPin, ADialogThatChangesTheUsersPinForTheOfficerEndsEveryLoginAtNoCost) {
    std::vector<std::pair<DialogStatus, const char*>> cases{{DialogStatus::Success, "ckeFunctionFailed"}};
    cases.insert(cases.end(), std::begin(kDialogFailures), std::end(kDialogFailures));
    const sim::Card start = InitialisedCard();
    for (const auto& [status, error] : cases) {
        SCOPED_TRACE(error);
        OfficerRig rig{start};
        const int officerTries = rig.card.TriesLeft(kOfficerKey);
        sim::Host user = rig.NewHost();
        user.Login(CKU_USER, kUserPin);
        sim::LoadPinPrompt().answers = {
            {.pin = kNewPin,
             .oldPin = kUserPin,
             .byTicket = true,
             .afterPinDialog = [given = status](qenData& data) { data.status = given; }}};
        EXPECT_EQ(OutcomeOf([&] { rig.host.SetPin(nullptr, nullptr); }), error);
        ExpectAtRest(rig);
        EXPECT_EQ(PinOf(rig.card), kNewPin);
        EXPECT_EQ(PinOf(rig.card, kOfficerKey), kOfficerPin);
        EXPECT_EQ(PinChangeCounterOf(rig.card), 4);
        EXPECT_CK(UseLogin(user), ckeQenPinHasChanged);
        EXPECT_CK(UseLogin(rig.host), ckeQenPinHasChanged);
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 10);
        EXPECT_EQ(rig.card.TriesLeft(kOfficerKey), officerTries);
    }
}

// Runs `call` below 64 KiB of stack that nothing else touches. What the caller runs next stays above them, so
// the frames that the call has left keep their last bytes for the caller to look at.
[[gnu::noinline]] void BelowUnusedStack(const std::function<void()>& call) {
    std::array<volatile u8, 64 * 1024> unused;
    unused[0] = 0;
    call();
    unused[0] = 1;
}

// Copies out bytes that a returned frame has left. The address sanitizer may keep such a frame aside, and
// would report any look at it that it sees.
[[gnu::no_sanitize_address]] std::vector<u8> BytesLeftAt(const void* place, std::size_t size) {
    const auto* const from = static_cast<const volatile u8*>(place);
    std::vector<u8> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = from[i];
    }
    return bytes;
}

// The dialog's record lies in the frame of SetPIN, and carried both PINs and the tickets. However the call
// ends, only zeros remain there.
TEST_F(SetPinDialog, LeavesItsRecordWipedAfterEveryOutcome) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP()
        << "the thread sanitizer runs code of its own in each frame that an exception leaves, on the "
           "stack below it, where the record lay";
#endif
    const auto withStatus = [](DialogStatus status) {
        return [status](qenData& data) { data.status = status; };
    };
    const auto spoilTicket = [](qenData& data) { data.pinTicketLength = 1; };
    struct Case {
        const char* oldPin;
        bool byTicket;
        std::function<void(qenData&)> spoil;
        std::string outcome;
    };
    const Case cases[] = {
        {kUserPin, false, {}, "ckeOK"},
        {kUserPin, true, {}, "ckeOK"},
        {kUserPin, false, withStatus(DialogStatus::Cancelled), "ckeFunctionCancelled"},
        {kUserPin, true, withStatus(DialogStatus::NotRun), "ckeFunctionFailed"},
        {kUserPin, false, withStatus(DialogStatus::ChangePin), "ckeFunctionFailed"},
        {kUserPin, true, withStatus(DialogStatus::DeviceRemoved), "ckeDeviceRemoved"},
        {kUserPin, false, withStatus(DialogStatus{9}), "ckeFunctionFailed"},
        // Thrown after the dialog: by the card, and by the token.
        {"Wrong-Pin", false, {}, "ckePinIncorrect"},
        {kUserPin, true, spoilTicket, "ckeGeneralError"},
    };
    const sim::Card start = Snapshot(card);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        Insert(start);
        host.Login(CKU_USER, kUserPin);
        const qenData* seen = nullptr;
        sim::LoadPinPrompt().answers = {{.pin = kNewPin,
                                         .oldPin = c.oldPin,
                                         .byTicket = c.byTicket,
                                         .afterPinDialog = [&](qenData& data) {
                                             seen = &data;
                                             std::ranges::fill(data.secondTicket, 0xA5);
                                             if (data.pinTicketPresent == 0) {
                                                 std::ranges::fill(data.pinTicket, 0xA5);
                                             }
                                             if (c.spoil) {
                                                 c.spoil(data);
                                             }
                                         }}};
        const std::string outcome =
            OutcomeOf([&] { BelowUnusedStack([&] { host.SetPin(nullptr, nullptr); }); });
        ASSERT_NE(seen, nullptr);
        const std::vector<u8> left = BytesLeftAt(seen, sizeof(qenData));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(std::ranges::find_if(left, [](u8 byte) { return byte != 0; }) - left.begin(),
                  std::ssize(left))
            << "the offset of the first byte that is not zero";
    }
}

TEST(SetPin, HasNoDialogForAUserWithFingersOnly) {
    Rig rig{InitialisedCard(
        {.profile = Profile::Biometric, .policy = {{"UserKeyType", 3}}, .userPin = "", .fingers = {0}})};
    const sim::PromptScript& prompt = sim::LoadPinPrompt();
    rig.card.ClearLog();
    EXPECT_CK(rig.host.SetPin(nullptr, nullptr), ckeFunctionFailed);
    EXPECT_CK(rig.host.SetPin(kUserPin, nullptr), ckeFunctionFailed);
    EXPECT_TRUE(prompt.calls.empty());
    EXPECT_TRUE(rig.card.Log().empty()) << "refused before the card is asked";
}

}  // namespace
}  // namespace valcora::test
