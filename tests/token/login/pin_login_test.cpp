// Logins with a PIN, and the officer's with a key.
#include "tests/support/between_tests.h"
#include "tests/support/hex.h"
#include "tests/token/support/login_ways.h"

namespace valcora::test {
namespace {

// Checks how logins, re-logins and logouts of the user and the officer behave against a simulated
// card, reader and PIN dialog, and above all what a failure costs. A test typically notes the
// tries left, runs a login that must fail, then compares the error, the tries and the logged-out
// state. Dialog tests queue answers in the prompt script before the login and afterwards read what
// the dialog was shown. The length tests come in steps: lengths that fit no credential, then a
// key's length given for a PIN, then lengths that come from a dialog or an import.
constexpr const char* kWrongPin = "Not-The-Pin-4711";

// After each wrong PIN the token flags are read before the card's counter is compared, so a flag
// query that itself spent a try would show up as a count one too low.
TEST(PinLogin, WrongPinsWalkThroughTheWarningsAndAskingCostsNoTry) {
    struct Person {
        CK_USER_TYPE type;
        u16 key;
        const char* pin;
        // Indexed by the tries left: 0 is locked, 1 the final try, 2 a low count. The rows give
        // three values, so the fourth element is zero and means no warning.
        std::array<CK_FLAGS, 4> flagsByTries;
    };
    const Person people[] = {
        {CKU_USER,
         kUserPinKey,
         kUserPin,
         {CKF_USER_PIN_LOCKED, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_COUNT_LOW}},
        {CKU_SO, kOfficerKey, kOfficerPin, {CKF_SO_PIN_LOCKED, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_COUNT_LOW}}};
    // Masks out flags that have nothing to do with tries, but keeps both roles' warnings, so a
    // user's warning raised for the officer's failures fails the comparison too.
    constexpr CK_FLAGS kWarnings = CKF_USER_PIN_LOCKED | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW |
                                   CKF_SO_PIN_LOCKED | CKF_SO_PIN_FINAL_TRY | CKF_SO_PIN_COUNT_LOW;

    for (const sim::Profile profile : kAllProfiles) {
        const sim::Card start = InitialisedCard(
            {.profile = profile, .policy = {{"UserMaxAttempts", 4}, {"AdminMaxAttempts", 4}}});
        for (const Person& person : people) {
            SCOPED_TRACE(std::to_string(static_cast<int>(profile)) + person.pin);
            // Each person starts from the same unused card, so the tries spent on the user's PIN
            // cannot lock or warn in the officer's round.
            Rig rig{start};
            const int limit = rig.card.TriesLeft(person.key);
            // One wrong PIN and then the right one: the loop below expects limit - 1 after its
            // first failure, which holds only if the good login gave the lost try back.
            EXPECT_CK(rig.host.Login(person.type, kWrongPin), ckePinIncorrect);
            EXPECT_CK(rig.host.Login(person.type, person.pin), ckeOK);
            rig.host.Logout();

            // With a limit of 4 the rounds end with 3, 2, 1 and 0 tries left. The first three
            // report an incorrect PIN, and the one that uses up the last try already reports the
            // lock.
            for (int tries = limit - 1; tries >= 0; --tries) {
                EXPECT_EQ(OutcomeOf([&] { rig.host.Login(person.type, kWrongPin); }),
                          tries == 0 ? "ckePinLocked" : "ckePinIncorrect");
                // Counts above 3 share the last element, so a card with a larger limit would be
                // expected to show no warning until two tries are left.
                EXPECT_EQ(rig.host.TokenInfo().flags & kWarnings, person.flagsByTries[std::min(tries, 3)]);
                EXPECT_EQ(rig.card.TriesLeft(person.key), tries);
                ExpectLoggedOut(rig);
            }
            // Once locked, even the right PIN is refused, and as locked rather than as incorrect.
            EXPECT_CK(rig.host.Login(person.type, person.pin), ckePinLocked);
        }
    }
}

TEST(PinLogin, ALogoutTakesOneTransactionWhoeverIsLoggedIn) {
    struct Case {
        CardRecipe recipe;
        CK_USER_TYPE type;
        const char* pin;
        std::size_t commandsBeyondAUsers;
    };
    // Only an officer who answers challenges has more to clear than a user.
    const Case cases[] = {{CardRecipe{}, CKU_USER, kUserPin, 0},
                          {CardRecipe{}, CKU_SO, kOfficerPin, 0},
                          {ChallengeRecipe(), CKU_SO, kOfficerPin, 1}};
    // Filled by the first case, which must therefore stay the plain user: the later cases are
    // measured against its number of commands.
    std::optional<std::size_t> usersCommands;
    for (const Case& with : cases) {
        SCOPED_TRACE(std::to_string(with.type) + (with.commandsBeyondAUsers == 0 ? "" : " by challenge"));
        Rig rig{InitialisedCard(with.recipe)};
        rig.host.Login(with.type, with.pin);
        // The login's own commands are dropped here, and the transactions so far are counted
        // below, so that both figures cover the logout alone.
        rig.card.ClearLog();
        const std::size_t begun = rig.reader.CallCount(sim::Call::BeginTransaction);
        rig.host.Logout();
        EXPECT_EQ(rig.reader.CallCount(sim::Call::BeginTransaction) - begun, 1U);
        // In the first round this stores the count and the next check compares it with itself; the
        // officer with a PIN must then match it, and the one with challenges exceed it by one.
        usersCommands = usersCommands.value_or(rig.card.Log().size());
        EXPECT_EQ(rig.card.Log().size(), *usersCommands + with.commandsBeyondAUsers);
        ExpectLoggedOut(rig);
    }
}

class PinLogins : public TokenTest {
protected:
    // Loaded while the fixture is built, so a dialog is available even to the tests that expect
    // none, and an empty call list there means that it was not asked.
    sim::PromptScript& prompt = sim::LoadPinPrompt();
};

TEST_F(PinLogins, WhatCannotSucceedIsRefusedWithoutACardCommand) {
    // The open read-only session is what bars the officer below, both with a PIN and by dialog. It
    // does not bar the user, whose login leaves it in the read-only user state.
    const sim::SessionHandle readOnly = host.OpenSession(CKF_SERIAL_SESSION);
    card.ClearLog();
    // 2 is neither CKU_SO, which is 0, nor CKU_USER, which is 1.
    EXPECT_CK(host.Login(2, kUserPin), ckeArgumentsBad);
    EXPECT_CK(host.Login(CKU_USER, std::string(25, '1')), ckePinLenRange);
    EXPECT_CK(host.Login(CKU_SO, kOfficerPin), ckeSessionReadOnlyExists);
    EXPECT_CK(host.LoginByDialog(CKU_SO), ckeSessionReadOnlyExists);
    EXPECT_CK(host.Files().LoginWithRequest(CKU_USER, nullptr, 0, nullptr), ckeArgumentsBad);
    // Covers all five refusals above at once; it has to come before the good login, which does
    // send commands.
    EXPECT_TRUE(card.Log().empty());

    host.Login(CKU_USER, kUserPin);
    EXPECT_EQ(host.SessionInfo(readOnly).state, CKS_RO_USER_FUNCTIONS);
    // From here the errors depend on what is in the reader: none at all gives token not present, a
    // card without a token gives token not recognized.
    reader.Remove();
    EXPECT_CK(host.Files().Relogin(CKU_USER, nullptr, 0), ckeTokenNotPresent);
    Insert(BlankCard());
    EXPECT_CK(host.Login(CKU_USER, kUserPin), ckeTokenNotRecognized);
}

TEST_F(PinLogins, AUserWithoutAPinGetsNoDialogAndSpendsNoTry) {
    const int tries = card.TriesLeft(kUserPinKey);
    // Null and empty are told apart: null is a missing PIN and fails as a function, while empty is
    // a PIN of length 0 and fails on its length.
    EXPECT_CK(host.Login(CKU_USER, nullptr), ckeFunctionFailed);
    EXPECT_CK(host.Login(CKU_USER, ""), ckePinLenRange);
    EXPECT_EQ(prompt.calls, Names{});
    EXPECT_EQ(card.TriesLeft(kUserPinKey), tries);
    ExpectLoggedOut(*this);
}

TEST_F(PinLogins, AWrongPinAtAReloginEndsTheLogin) {
    const sim::SessionHandle session = host.OpenSession();
    host.Login(CKU_USER, kUserPin);
    EXPECT_CK(host.Relogin(CKU_USER, kWrongPin), ckePinIncorrect);
    // The session stays open but falls back from the user's state to the public one, so the
    // earlier good login does not outlive the failed one.
    EXPECT_EQ(host.SessionInfo(session).state, CKS_RW_PUBLIC_SESSION);
    ExpectLoggedOut(*this);
}

TEST_F(PinLogins, TheOfficersDialogIsToldOfTheTokenAndLeavesTheCardFree) {
    const Bytes appValue = Hex("01 02 03 04 05 06 07 08");
    host.Login(CKU_SO, kOfficerPin);
    host.Files().SetCardAppValue(appValue.data(), LengthOf(appValue));
    host.Reconnect();
    // The callback runs while the dialog is being answered and sees no open transaction, so other
    // programs can use the card while the officer types a PIN. Compare the challenge login further
    // down, where the depth must be 1.
    prompt.answers = {{.pin = kOfficerPin,
                       .afterLogin = [&](ExchangeRecord&) { EXPECT_EQ(reader.TransactionDepth(), 0U); }}};
    // For the officer a null PIN leads to the dialog, unlike for the user, where it is an error.
    host.Login(CKU_SO, nullptr);

    const sim::SeenLogin& seen = prompt.logins.at(0);
    EXPECT_TRUE(seen.officerDialog);
    EXPECT_EQ(seen.method, Method::Pin);
    // The status as the dialog received it, before any outcome was set.
    EXPECT_EQ(seen.status, DialogStatus::NotRun);
    EXPECT_EQ(seen.slotValue, 1U);
    EXPECT_EQ(seen.label, kTokenLabel + std::string(22, ' '));
    // Compared as a prefix, so whatever may follow the reader's name in that field is not checked.
    EXPECT_TRUE(seen.reader.starts_with(reader.Name()));
    EXPECT_EQ(seen.cardAppValue, appValue);
}

TEST_F(PinLogins, AnOfficersReloginByDialogPresentsThePinInsideATransaction) {
    host.Login(CKU_SO, kOfficerPin);
    prompt.answers = {{.pin = kOfficerPin}};
    const std::size_t before = reader.CallCount(sim::Call::BeginTransaction);
    host.Relogin(CKU_SO, nullptr);
    // Exactly one more transaction: none would mean that the PIN was presented without one, two
    // that the card was let go in between.
    EXPECT_EQ(reader.CallCount(sim::Call::BeginTransaction), before + 1);
    ExpectAtRest(*this);
}

TEST_F(PinLogins, ALabelIsWrittenOnlyWithALogin) {
    // 7 letters and 25 blanks make the 32 bytes that a token label has; WriteLabel is given that
    // length outright.
    const std::string label = "Renamed" + std::string(25, ' ');
    const auto rename = [&] { host.Files().WriteLabel(ViewOf(label).data(), 32); };
    const auto shown = [&] {
        // Read through a new host, so the label does not come from what the writing host
        // remembers.
        const CK_TOKEN_INFO info = NewHost().TokenInfo();
        return std::string(std::begin(info.label), std::end(info.label));
    };
    EXPECT_CK(rename(), ckeDeviceError);
    EXPECT_TRUE(shown().starts_with(kTokenLabel));
    host.Login(CKU_SO, kOfficerPin);
    EXPECT_CK(rename(), ckeOK);
    EXPECT_EQ(shown(), label);
    ExpectAtRest(*this);
}

TEST(OfficerDialog, FailuresGiveTheirErrorAndCostNoTry) {
    // Sets both lengths, so the same case serves an officer with a PIN and one with a key,
    // although the two may end in different errors.
    const auto lengths = [](u32 length) {
        return [length](ExchangeRecord& record) { record.pinLength = record.responseLength = length; };
    };
    struct Case {
        sim::Answer answer;
        const char* withPin;
        const char* withKey;
    };
    const Case cases[] = {
        {{.status = DialogStatus::Cancelled}, "ckeFunctionCancelled", "ckeFunctionCancelled"},
        {{.status = DialogStatus::DeviceRemoved}, "ckeDeviceRemoved", "ckeDeviceRemoved"},
        {{.status = DialogStatus{9}}, "ckeFunctionFailed", "ckeFunctionFailed"},
        {{.method = Method::Finger}, "ckeFunctionFailed", "ckeFunctionFailed"},
        {{.afterLogin = lengths(0)}, "ckeFunctionFailed", "ckeArgumentsBad"},
        {{.afterLogin = lengths(65)}, "ckePinLenRange", "ckeFunctionFailed"},
        {{.afterLogin = lengths(0xFFFFFFFF)}, "ckePinLenRange", "ckeFunctionFailed"}};

    for (const bool hasKey : {false, true}) {
        Rig rig{InitialisedCard(hasKey ? ChallengeRecipe() : CardRecipe{})};
        // Taken once for all the cases on this card, so a try lost in one of them is not hidden by
        // reading the count again.
        const int tries = rig.card.TriesLeft(kOfficerKey);
        for (const Case& test : cases) {
            SCOPED_TRACE(&test - cases);
            // Replaces the whole queue, so an answer that an earlier case left unused cannot serve
            // this one.
            sim::LoadPinPrompt().answers = {test.answer};
            EXPECT_EQ(OutcomeOf([&] { rig.host.Login(CKU_SO, nullptr); }),
                      hasKey ? test.withKey : test.withPin);
            EXPECT_EQ(rig.card.TriesLeft(kOfficerKey), tries);
            ExpectLoggedOut(rig);
        }
    }
}

TEST(OfficerDialog, AMissingLibraryOrEntryPointFails) {
    // Other tests here load the prompt library, and the first login below needs a process in which
    // that has not happened.
    IN_A_PROCESS_OF_ITS_OWN();
    Rig rig{InitialisedCard(ChallengeRecipe())};
    EXPECT_CK(rig.host.Login(CKU_SO, nullptr), ckeFunctionFailed);
    // Now the library is there but lacks its dialogs. The error is the same as without it, and the
    // empty call list shows that nothing in it was called.
    const sim::PromptScript& prompt = sim::LoadPinPrompt(sim::PromptVariant::WithoutDialogs);
    EXPECT_CK(rig.host.Login(CKU_SO, nullptr), ckeFunctionFailed);
    EXPECT_EQ(prompt.calls, Names{});
    ExpectLoggedOut(rig);
}

TEST_F(PinLogins, ADialogMayAskForAPinChangeWhoseFailureLeavesTheLogin) {
    constexpr auto kChange = DialogStatus::ChangePin;
    // The first answer logs in and asks for a change, the second cancels that change.
    prompt.answers = {{.status = kChange, .pin = kOfficerPin}, {.status = DialogStatus::Cancelled}};
    host.Login(CKU_SO, nullptr);
    EXPECT_EQ(prompt.calls, (Names{"qenLogin", "qenSetPIN", "qenSetPinError"}));
    // The cancelled change was reported, yet the officer is still verified on the card.
    EXPECT_EQ(VerifiedInBracket(*this), std::vector{kOfficerKey});
    host.Logout();

    // The change is given the PIN of the login, and after a login by ticket it has to ask.
    prompt.answers = {{.status = kChange, .pin = kUserPin},
                      {.pin = "Second-Pin-8"},
                      {.status = kChange, .pin = "Second-Pin-8", .byTicket = true},
                      {.pin = "Third-Pin-9", .oldPin = "Second-Pin-8"}};
    host.LoginByDialog(CKU_USER);
    host.Logout();
    // Uses the third and fourth answers. The login itself needs the PIN set by the first change,
    // so it also proves that the change reached the card.
    host.LoginByDialog(CKU_USER);
    EXPECT_EQ(VerifiedInBracket(*this), std::vector{kUserPinKey});
    // Third-Pin-9 was given only to the second change, so its success shows that this one took
    // effect as well.
    EXPECT_CK(host.Relogin(CKU_USER, "Third-Pin-9"), ckeOK);
}

TEST(PinLogin, OnlyThePreparedLoginsNoticeAFirstPinThatWasSetElsewhere) {
    Rig rig{InitialisedCard({.userPin = ""})};
    // A second host on the same card: each of the two has to fail once before the PIN exists, so
    // that each has met the card without one.
    sim::Host importer = rig.NewHost();
    const std::string text = "FF0C800A557365722D50696E2D37";
    EXPECT_CK(LogInByDialog(rig.host, {.pin = kUserPin}), ckeUserPinNotInitialized);
    EXPECT_CK(ImportCredentials(importer, text), ckeUserPinNotInitialized);

    sim::Host officer = rig.NewHost();
    officer.Login(CKU_SO, kOfficerPin);
    officer.InitPin(kUserPin);
    // Has to come before the dialog login on the same host, which notices the new PIN; afterwards
    // a plain login could no longer show the old answer.
    EXPECT_CK(rig.host.Login(CKU_USER, kUserPin), ckeUserPinNotInitialized);
    EXPECT_CK(LogInByDialog(rig.host, {.pin = kUserPin}), ckeOK);
    EXPECT_CK(ImportCredentials(importer, text), ckeOK);
}

// PINs have 3 to 16 bytes and officers' keys 8, 16 or 24. A user who may log in by finger may give an empty
// PIN.
TEST(CredentialLengths, ThatNoCredentialHasAreRefusedBeforeTheCardIsAsked) {
    struct Case {
        const char* name;
        CardRecipe recipe;
        CK_USER_TYPE userType;
        // Lengths that must fail without any command. A length in neither list is not tested, such
        // as 24 for the user with PIN and finger.
        std::vector<std::size_t> refused;
        // Lengths that must get as far as the card, whatever it then says to them.
        std::vector<std::size_t> presented;
    };
    const Case cases[] = {
        {"user, PIN", {}, CKU_USER, {0, 1, 2, 17, 24, 25}, {3, 16}},
        {"user, PIN or finger",
         {.profile = sim::Profile::Biometric, .policy = {{"UserKeyType", 4}}},
         CKU_USER,
         {1, 2, 17, 24, 25},
         {0, 3, 16}},
        {"user, PIN and finger",
         {.profile = sim::Profile::Biometric, .policy = {{"UserKeyType", 5}}},
         CKU_USER,
         {1, 2, 17, 25},
         {0, 3}},
        // A key's 24 bytes are no PIN's, which only the card can tell; see the next test.
        {"officer with a PIN", {}, CKU_SO, {0, 1, 2, 17, 23, 25}, {3, 8, 16}},
        {"officer with a key", ChallengeRecipe(), CKU_SO, {0, 1, 2, 17, 23, 25}, {8}},
    };
    using Form = std::function<void(sim::Host&, CK_USER_TYPE, const std::string&)>;
    const std::pair<const char*, Form> forms[] = {
        {"Login",
         [](sim::Host& host, CK_USER_TYPE userType, const std::string& pin) { host.Login(userType, pin); }},
        {"LoginWithRequest",
         [](sim::Host& host, CK_USER_TYPE userType, const std::string& pin) {
             ExchangeRecord request;
             const sim::Pin given{pin};
             // The length is passed on its own beside the data, so the empty PIN goes through this
             // form too.
             host.Files().LoginWithRequest(userType, given.data, given.length, &request);
         }},
        {"SetPIN",
         [](sim::Host& host, CK_USER_TYPE, const std::string& pin) { host.SetPin(pin, "Another-Pin-1"); }},
    };
    for (const Case& c : cases) {
        const sim::Card start = InitialisedCard(c.recipe);
        const u16 key = c.userType == CKU_SO ? kOfficerKey : kUserPinKey;
        for (const auto& [form, run] : forms) {
            for (const bool possible : {false, true}) {
                for (const std::size_t length : possible ? c.presented : c.refused) {
                    SCOPED_TRACE(std::string{c.name} + ", " + form + ", " + std::to_string(length));
                    // A new rig for each length, because the presented ones may spend tries and
                    // would otherwise lock the card for those that follow.
                    Rig rig{start};
                    // SetPin takes no user type, so whose PIN it changes depends on who is logged
                    // in; the officer has to log in first, and without a login it is the user's.
                    if (c.userType == CKU_SO && form == std::string{"SetPIN"}) {
                        rig.host.Login(CKU_SO, kOfficerPin);
                    }
                    // Cleared after the officer's login, whose commands would otherwise count as
                    // the form's own.
                    rig.card.ClearLog();
                    const int tries = rig.card.TriesLeft(key);
                    const std::string outcome =
                        OutcomeOf([&] { run(rig.host, c.userType, std::string(length, '7')); });
                    if (possible) {
                        // The sevens need not be the right PIN, so any other outcome will do. The
                        // log proves that the length was let through: 3 bytes for a user reach the
                        // card, 2 do not.
                        EXPECT_NE(outcome, "ckePinLenRange");
                        EXPECT_FALSE(rig.card.Log().empty());
                    } else {
                        EXPECT_EQ(outcome, "ckePinLenRange");
                        EXPECT_TRUE(rig.card.Log().empty());
                        EXPECT_EQ(rig.card.TriesLeft(key), tries);
                    }
                }
            }
        }
    }
}

// An officer with a PIN is verified by VERIFY, and no PIN has the 24 bytes of a key: the card would only
// spend a try on them. Only a card that the token has asked can tell which of the two its officer has.
TEST(CredentialLengths, AKeysLengthCostsAnOfficerWithAPinNoTry) {
    const std::string key(24, '7');
    const sim::Card start = InitialisedCard();
    const std::pair<const char*, std::function<void(sim::Host&)>> forms[] = {
        {"Login", [&](sim::Host& host) { host.Login(CKU_SO, key); }},
        {"LoginWithRequest",
         [&](sim::Host& host) {
             ExchangeRecord request;
             const sim::Pin given{key};
             host.Files().LoginWithRequest(CKU_SO, given.data, given.length, &request);
         }},
        {"SetPIN",
         [&](sim::Host& host) {
             // The right PIN first, so that the 24 bytes are tried as the old PIN of an officer
             // who is already logged in.
             host.Login(CKU_SO, kOfficerPin);
             host.SetPin(key, "Another-Pin-1");
         }},
        {"InitToken", [&](sim::Host& host) { host.InitToken(key); }},
    };
    for (const auto& [form, run] : forms) {
        SCOPED_TRACE(form);
        Rig rig{start};
        // Under which the credential could become the new officer's key.
        const PolicyInRegistry registry{{{"AdminIsChalRes", 1}}};
        const int tries = rig.card.TriesLeft(kOfficerKey);
        // Unlike in the test before, the log is not checked, since the card may have to be asked
        // what its officer has; what counts is that no try is spent.
        EXPECT_EQ(OutcomeOf([&] { run(rig.host); }), "ckePinLenRange");
        EXPECT_EQ(rig.card.TriesLeft(kOfficerKey), tries);
    }
}

// What a dialog or another login's export hands over is held to the same lengths as what the caller gives.
TEST_F(PinLogins, ADialogsOrAnImportsPinOfNoPossibleLengthCostsNoTry) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"user's dialog", [&] { LogInByDialog(host, {.pin = "12"}); }},
        {"officer's dialog",
         [&] {
             prompt.answers = {{.pin = "12"}};
             host.Login(CKU_SO, nullptr);
         }},
        {"import", [&] { ImportCredentials(host, "FF0480023132"); }},
    };
    for (const auto& [way, logIn] : ways) {
        SCOPED_TRACE(way);
        // Both counts are watched for each way, so a PIN presented for the wrong person would be
        // noticed too.
        const int userTries = card.TriesLeft(kUserPinKey);
        const int officerTries = card.TriesLeft(kOfficerKey);
        EXPECT_EQ(OutcomeOf(logIn), "ckePinLenRange");
        EXPECT_EQ(card.TriesLeft(kUserPinKey), userTries);
        EXPECT_EQ(card.TriesLeft(kOfficerKey), officerTries);
        ExpectLoggedOut(*this);
    }
}

TEST(OfficerKeyLogin, TakesKeysOfEveryLengthAndNoOther) {
    for (const std::size_t length : {8, 16, 24}) {
        SCOPED_TRACE(length);
        CardRecipe recipe = ChallengeRecipe();
        // Cuts the 24 characters to the length wanted; 8 gives A-long-k.
        recipe.officerPin = std::string{"A-long-key-for-3-DES-24b"}.substr(0, length);
        Rig rig{InitialisedCard(recipe)};
        // Seven or fifteen bytes could be a PIN, but once the card has told of its key they are no answer to
        // a challenge: sent, they would cost a try.
        const int tries = rig.card.TriesLeft(kOfficerKey);
        // Dropping the first character leaves 7, 15 or 23 bytes.
        EXPECT_CK(rig.host.Login(CKU_SO, recipe.officerPin.substr(1)), ckePinLenRange);
        EXPECT_EQ(rig.card.TriesLeft(kOfficerKey), tries);
        // A wrong key of the right length does go to the card, and is refused there as incorrect.
        EXPECT_CK(rig.host.Login(CKU_SO, std::string(length, 'x')), ckePinIncorrect);
        ExpectLoggedOut(rig);

        // Gives CloseAllSessions a session to close, and closing the last one must end the login.
        rig.host.OpenSession();
        rig.host.Login(CKU_SO, recipe.officerPin);
        EXPECT_TRUE(ExportCredentials(rig.host).starts_with("FF00")) << "the key is kept";
        EXPECT_TRUE(rig.card.IsVerified(kOfficerKey));
        rig.host.CloseAllSessions();
        ExpectLoggedOut(rig);
    }
}

TEST(OfficerKeyLogin, TheCardIsKeptFromTheChallengeToItsAnswer) {
    Rig rig{InitialisedCard(ChallengeRecipe())};
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    // Depth 1 while the dialog is answered: a challenge is good for one answer, and another
    // program's command in between could make the card drop it.
    const auto expectKept = [&](ExchangeRecord&) { EXPECT_EQ(rig.reader.TransactionDepth(), 1U); };
    prompt.answers = {{.pin = kOfficerPin, .afterLogin = expectKept}};
    rig.host.Login(CKU_SO, nullptr);
    EXPECT_EQ(prompt.logins.at(0).method, Method::ChallengeResponse);

    // A re-login that verifies nothing must not leave the earlier answer in force.
    prompt.answers = {{.method = Method::PinOrFinger}};
    // The login from above is still in force here, so being logged out afterwards is the work of
    // the failed re-login.
    EXPECT_CK(rig.host.Relogin(CKU_SO, nullptr), ckeFunctionFailed);
    ExpectLoggedOut(rig);
}

// The host's dialog has the challenge, and its transaction is still open, when the record comes back with a
// finger in it: the login fails before anything is presented, and must still give the card to the others.
TEST(OfficerKeyLogin, AHostsDialogThatAnswersWithAFingerLeavesTheCardFree) {
    Rig rig{InitialisedCard(ChallengeRecipe())};
    const int tries = rig.card.TriesLeft(kOfficerKey);
    for (const Method method : {Method::Finger, Method::PinOrFinger, Method::PinAndFinger}) {
        SCOPED_TRACE(static_cast<int>(method));
        sim::LoadPinPrompt().answers = {
            {.pin = kOfficerPin, .afterLogin = [&](ExchangeRecord& record) { record.method = method; }}};
        EXPECT_CK(rig.host.LoginByDialog(CKU_SO), ckeFunctionFailed);
        EXPECT_EQ(rig.card.TriesLeft(kOfficerKey), tries);
        ExpectLoggedOut(rig);
    }
}

}  // namespace
}  // namespace valcora::test
