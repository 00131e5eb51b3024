// The logins that the host's dialog prepares: fingers and tickets.
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

#include "core/crypto/rsa.h"
#include "core/settings.h"
#include "tests/support/between_tests.h"
#include "tests/support/hex.h"
#include "tests/support/sandbox.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/login_ways.h"
#include "tests/token/support/samples.h"
#include "token/valcora_token.h"

namespace valcora::test {
namespace {

constexpr const char* kMatch = "qenVerifyWithTicket";

class FingerLogin : public TokenTest {
protected:
    FingerLogin() : TokenTest(InitialisedCard(FingerRecipe(Method::PinOrFinger))) {}

    sim::PromptScript& prompt = sim::LoadPinPrompt();
    sim::BiometricScript& sensor = sim::LoadBiometric();
};

// Reads the counters from the registry. `.value()` needs both settings to exist, so a test has to
// set them to zero before it counts.
std::string LoginCounts() {
    const platform::RegistryKey key = ProductKey().SubKey("QenCounter");
    return std::to_string(ReadNumberSetting(key, "bioLoginOK").value()) + " good, " +
           std::to_string(ReadNumberSetting(key, "bioLoginFail").value()) + " bad";
}

TEST_F(FingerLogin, TheDialogGetsTheFingersAndTheCardKeepsItsMatchParameter) {
    // The dialog has seen 100 by the time this runs. The change to 77 is made in the record that
    // comes back, so it reaches the match and the card, and only the next dialog shows it.
    LogInByDialog(host, {.afterLogin = [](ExchangeRecord& request) { request.matchParameter = 77; }});
    const sim::SeenLogin seen = prompt.logins.at(0);
    EXPECT_FALSE(seen.officerDialog);
    EXPECT_EQ(seen.enrolledFingers, Bytes{kFinger});
    const Bytes& outline = seen.fingerTemplates.at(0);
    EXPECT_TRUE(std::string(outline.begin(), outline.end()).ends_with("outline of finger 2"));
    EXPECT_EQ(seen.matchParameter, 100);
    EXPECT_EQ(seen.modulus.size(), 128U);
    EXPECT_EQ(seen.slotValue, 1U);
    EXPECT_EQ(sensor.fingers.at(0).parameter, 77);

    host.Logout();
    LogInByDialog(host, {});
    EXPECT_EQ(prompt.logins.at(0).matchParameter, 77);
}

// Anybody may delete the parameter's file from the public zone and make another, with rules of their own.
TEST_F(FingerLogin, TheMatchParameterComesOnlyFromAFileThatTheTokensRulesGuard) {
    const sim::Condition always{.kind = sim::Condition::Kind::Always};
    const sim::Condition transport{.kind = sim::Condition::Kind::AnyOf, .keys = {{{}, kTransportKey}}};
    const sim::Condition officer{.kind = sim::Condition::Kind::AnyOf, .keys = {{{}, kOfficerKey}}};
    const sim::Condition officerOrTransport{.kind = sim::Condition::Kind::AnyOf,
                                            .keys = {{{}, kOfficerKey}, {{}, kTransportKey}}};
    // The value 77 lies in the file in every row, and 100 is what the dialog gets when the token
    // does not accept it. One row is accepted: the officer alone may write, and the file is
    // active. A second key in the same condition is enough to spoil that, since whoever holds it
    // could write as well.
    const struct {
        const char* name;
        std::vector<sim::Condition> writers;  // Each a rule of its own for PUT DATA; none: no rule.
        bool active;
        u8 expected;
    } cases[] = {
        {"the token's", {officer}, true, 77},
        {"free", {always}, true, 100},
        {"no rule", {}, true, 100},
        {"the transport key", {transport}, true, 100},
        {"the officer or the transport key", {officerOrTransport}, true, 100},
        {"not yet active", {officer}, false, 100},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        sim::File& file = FileOf(card, "PUBLIC", 0xEEED);
        file.objects[0x2D0] = {77};
        file.rules = {{.mode = 0x01, .conditions = {always}}};
        for (const sim::Condition& writer : row.writers) {
            file.rules.push_back({.mode = 0x02, .conditions = {writer}});
        }
        file.lifeCycle = row.active ? sim::LifeCycle::Operational : sim::LifeCycle::Creation;
        prompt.logins.clear();
        LogInByDialog(host, {});
        EXPECT_EQ(prompt.logins.at(0).matchParameter, row.expected);
        host.Logout();
    }
}

TEST(PreparedLogin, AsksForWhatIsWantedAndNotBlocked) {
    // Zero stands for no method left, which goes with ckePinLocked below.
    constexpr auto kLocked = Method{0};
    constexpr auto kPin = Method::Pin, kByFinger = Method::Finger;
    constexpr auto kEither = Method::PinOrFinger, kBoth = Method::PinAndFinger;
    struct Case {
        Method mode;
        Method wanted;
        std::array<Method, 4> asked;  // With nothing, the PIN, the finger and both blocked.
    };
    // The card's mode sets the limits and the machine's wish chooses within them. In the fourth
    // row the card accepts either and the machine wants both: both are asked for, with the PIN
    // blocked the finger alone, with the finger blocked the PIN alone. In the last row the card
    // itself demands both, so one blocked key locks the login, and the wish for a PIN alone is
    // passed over.
    const Case cases[] = {{kEither, kEither, {kEither, kByFinger, kPin, kLocked}},
                          {kEither, kPin, {kPin, kLocked, kPin, kLocked}},
                          {kEither, kByFinger, {kByFinger, kByFinger, kLocked, kLocked}},
                          {kEither, kBoth, {kBoth, kByFinger, kPin, kLocked}},
                          {kPin, kByFinger, {kPin, kLocked, kPin, kLocked}},
                          {kByFinger, kPin, {kByFinger, kByFinger, kLocked, kLocked}},
                          {kBoth, kPin, {kBoth, kLocked, kLocked, kLocked}}};
    for (const Case& test : cases) {
        // Removed before the card is made, so that the wish of the row before has no part in its
        // initialisation.
        MachineSettings().Delete("verificationType");
        const sim::Card start = InitialisedCard(test.mode == kPin ? CardRecipe{} : FingerRecipe(test.mode));
        MachineSettings().SetDword("verificationType", static_cast<u32>(test.wanted));
        // Used as bits: 1 blocks the PIN, 2 the finger, 3 both. A card without one of the keys has
        // no file to block, so a card for the PIN alone still asks for the PIN at 2.
        for (const std::size_t blocked : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::to_string(&test - cases) + ", " + std::to_string(blocked));
            Rig rig{start};
            for (const auto& [bit, id] : {std::pair{1U, kUserPinKey}, {2U, kFingerKey}}) {
                if (sim::File* file = rig.card.Find({}, id); file != nullptr && (blocked & bit) != 0) {
                    file->key.triesLeft = 0;
                }
            }
            ExchangeRecord request;
            bool prepared = false;
            EXPECT_EQ(
                OutcomeOf([&] { rig.host.Files().PrepareLogin(CKU_USER, nullptr, 0, &request, &prepared); }),
                test.asked.at(blocked) == kLocked ? "ckePinLocked" : "ckeOK");
            EXPECT_EQ(request.method, test.asked.at(blocked));
            EXPECT_TRUE(prepared);
        }
    }
}

TEST(PreparedLogin, NeedsAnEnrolledFingerUnlessRepeated) {
    Rig rig{InitialisedCard(FingerRecipe(Method::Finger))};
    rig.card.Find({}, kFingerKey)->key.fingers.clear();
    ExchangeRecord request;
    bool prepared = false;
    IFileSystem& files = rig.host.Files();
    EXPECT_CK(files.PrepareLogin(CKU_USER, nullptr, 0, &request, &prepared), ckeUserPinNotInitialized);
    EXPECT_CK(files.PrepareRelogin(CKU_USER, nullptr, 0, &request, &prepared), ckeOK);
    EXPECT_CK(files.PrepareLogin(CKU_USER, nullptr, 0, nullptr, &prepared), ckeArgumentsBad);
    EXPECT_CK(files.PrepareLogin(CKU_USER, nullptr, 0, &request, nullptr), ckeArgumentsBad);
}

TEST_F(FingerLogin, AGivenPinGoesBeforeTheRequest) {
    const ByteView pin = ViewOf(kUserPin);
    ExchangeRecord request;
    bool prepared = false;
    host.Files().PrepareLogin(CKU_USER, pin.data(), LengthOf(pin), &request, &prepared);
    EXPECT_FALSE(request.enrolledFingers[kFinger]);
    // The request now names the finger, against the PIN passed along with it. The PIN wins: the
    // sensor is not called and the PIN key is the one verified.
    request.method = Method::Finger;
    host.Files().LoginWithRequest(CKU_USER, pin.data(), LengthOf(pin), &request);
    EXPECT_EQ(sensor.calls, Names{});
    EXPECT_EQ(VerifiedInBracket(*this), std::vector{kUserPinKey});
}

TEST_F(FingerLogin, IsRefusedToTheOfficerBeforeAnythingIsPresented) {
    for (const Method method : {Method::Finger, Method::PinAndFinger}) {
        // Empties the card's log at the moment the dialog returns, so an empty log afterwards
        // proves that no command followed the officer's choice.
        const auto forgetCommands = [&](ExchangeRecord&) { card.ClearLog(); };
        const sim::Answer answer{
            .pin = kOfficerPin, .method = method, .finger = kFinger, .afterLogin = forgetCommands};
        EXPECT_CK(LogInByDialog(host, answer, CKU_SO), ckeFunctionFailed);
        EXPECT_TRUE(card.Log().empty());
        EXPECT_EQ(sensor.calls, Names{});
        ExpectLoggedOut(*this);
    }
}

TEST_F(FingerLogin, TheCardsVerdictIsReportedAndCounted) {
    MachineSettings("QenCounter").SetDword("bioLoginOK", 0).SetDword("bioLoginFail", 0);
    // In 63Cx the last digit is the number of tries left: 0 means locked, 1 and F (fifteen) mean a
    // wrong finger with tries to spare. 6300 gives no number and counts as a wrong finger, and
    // 6A82, which is no verdict on the finger, becomes ckeFunctionFailed.
    const std::pair<u16, const char*> verdicts[] = {{0x63C0, "ckePinLocked"},
                                                    {0x63C1, "ckePinIncorrect"},
                                                    {0x63CF, "ckePinIncorrect"},
                                                    {0x6300, "ckePinIncorrect"},
                                                    {0x6A82, "ckeFunctionFailed"}};
    for (const auto& [word, error] : verdicts) {
        sensor.statusWords = {word};
        EXPECT_EQ(OutcomeOf([&] { LogInByDialog(host, {}); }), error);
        EXPECT_EQ(prompt.calls, (Names{"qenLogin", "qenLoginCleanup"}));
        ExpectLoggedOut(*this);
    }
    LogInByDialog(host, {});
    EXPECT_EQ(prompt.calls, Names{"qenLogin"});

    // Neither a re-login nor a PIN counts, and a stranger's finger does not end the login.
    prompt.answers = {{}, {.wrongFinger = true}};
    host.ReloginByDialog(CKU_USER);
    EXPECT_CK(host.ReloginByDialog(CKU_USER), ckePinIncorrect);
    EXPECT_EQ(VerifiedInBracket(*this), std::vector{kFingerKey});
    host.Logout();
    LogInByDialog(host, {.pin = kUserPin});
    // The five verdicts make the five bad logins, 6A82 included although it is no mismatch, and
    // the one plain finger login after them makes the good one.
    EXPECT_EQ(LoginCounts(), "1 good, 5 bad");
}

TEST(FingerAndPin, NeitherAloneLogsInNorStaysVerified) {
    Rig rig{InitialisedCard(FingerRecipe(Method::PinAndFinger))};
    const int tries = rig.card.TriesLeft(kUserPinKey);
    EXPECT_CK(LogInByDialog(rig.host, {.pin = kUserPin, .wrongFinger = true}), ckePinIncorrect);
    EXPECT_CK(LogInByDialog(rig.host, {.pin = ""}), ckeFunctionFailed);
    EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), tries);
    ExpectLoggedOut(rig);
    EXPECT_CK(LogInByDialog(rig.host, {.pin = "Not-The-Pin-1"}), ckePinIncorrect);
    ExpectLoggedOut(rig);
    // Here the finger matches, and below the PIN is right. Each alone ends in ckeDeviceError, and
    // whatever was verified on the way has to be cleared again.
    EXPECT_CK(LogInByDialog(rig.host, {.method = Method::Finger}), ckeDeviceError);
    ExpectLoggedOut(rig);
    EXPECT_CK(rig.host.Login(CKU_USER, kUserPin), ckeDeviceError);
    ExpectLoggedOut(rig);
}

TEST_F(FingerLogin, ASpoiltRequestGivesItsErrorAndChangesNothing) {
    const auto pin = [](std::function<void(ExchangeRecord&)> spoil, bool byTicket = false) {
        return sim::Answer{.pin = kUserPin, .byTicket = byTicket, .afterLogin = std::move(spoil)};
    };
    // The PIN and its ticket are good before the change, so the change is what causes the error. A
    // length of 0 fails as a request, while 25 and 0xFFFFFFFF are out of range, so the largest
    // value must not wrap round to a small one.
    const std::pair<sim::Answer, const char*> cases[] = {
        {pin([](auto& request) { request.method = Method::PinOrFinger; }), "ckeFunctionFailed"},
        {pin([](auto& request) { request.method = Method::ChallengeResponse; }), "ckeFunctionFailed"},
        {pin([](auto& request) { request.method = Method{6}; }), "ckeFunctionFailed"},
        {pin([](auto& request) { request.pinLength = 0; }), "ckeFunctionFailed"},
        {pin([](auto& request) { request.pinLength = 25; }), "ckePinLenRange"},
        {pin([](auto& request) { request.pinLength = 0xFFFFFFFF; }), "ckePinLenRange"},
        {pin([](auto& request) { request.pinTicketLength = 1025; }, true), "ckeGeneralError"},
        {pin([](auto& request) { request.pinTicket[64] ^= 1; }, true), "ckeGeneralError"}};
    const sim::Key pinKey = card.Find({}, kUserPinKey)->key;
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        EXPECT_EQ(OutcomeOf([&] { LogInByDialog(host, test.first); }), test.second);
        EXPECT_EQ(prompt.calls.back(), "qenLoginCleanup");
        EXPECT_TRUE(card.Find({}, kUserPinKey)->key == pinKey);
        ExpectLoggedOut(*this);
    }
}

TEST_F(FingerLogin, AnAcceptedFingerWithoutAGoodTicketIsClearedAndEndsTheLogin) {
    // Makes a ticket that is properly encrypted but has the wrong size inside. The block is 2 +
    // 110 + 1 + 15 = 128 bytes, as long as the modulus. The filler is free of zero bytes, since
    // the first zero after it marks where the fifteen bytes begin. The modulus is read when the
    // match runs, by which time the dialog has recorded it.
    const auto fifteenBytes = [&](u8* ticket, u32& length) {
        const sim::Bytes block = Hex("00 02" + ToHex(Bytes(110, 0x55)) + "00" + ToHex(Bytes(15, 0x77)));
        const RsaPublicKey key = MakeRsaPublicKey(Hex("01 00 01"), prompt.logins.back().modulus);
        RsaPublicOperation(key, BigInteger::FromBytes(block)).ToBytes({ticket, 128});
        length = 128;
    };
    const std::function<void(u8*, u32&)> spoilers[] = {[](u8*, u32& length) { length = 1025; },
                                                       [](u8*, u32& length) { length = 0; }, fifteenBytes};
    for (const auto& spoil : spoilers) {
        // Logged in by PIN first, so that there is a login to end. A stranger's finger leaves an
        // old login alone, but here the card has accepted the finger and the token has no usable
        // ticket to go on with.
        host.Login(CKU_USER, kUserPin);
        prompt.answers = {{}};
        sensor.afterVerify = spoil;
        EXPECT_CK(host.ReloginByDialog(CKU_USER), ckeGeneralError);
        ExpectLoggedOut(*this);
    }
}

TEST_F(FingerLogin, AKeyLongerThanItsFieldNeverReachesTheBiometricLibrary) {
    const std::function<void(ExchangeRecord&)> spoilers[] = {
        [](ExchangeRecord& request) { request.modulusLength = 1025; },
        [](ExchangeRecord& request) { request.exponentLength = 9; }};
    for (const auto& spoil : spoilers) {
        sensor.calls.clear();
        EXPECT_CK(LogInByDialog(host, {.afterLogin = spoil}), ckeFunctionFailed);
        // Nothing but clearing up: the two handles and the session are given back, and no match is
        // among the calls.
        EXPECT_EQ(sensor.calls,
                  (Names{"qenFreeBirHandle", "qenFreeBirHandle", "qenCloseSession", "qenEndPBIO"}));
        ExpectLoggedOut(*this);
    }
}

// A record that is used again still says that the last finger matched.
TEST_F(FingerLogin, AnOldVerdictDoesNotStandInForAMatchThatFailedToRun) {
    ExchangeRecord request;
    bool prepared = false;
    host.Files().PrepareLogin(CKU_USER, nullptr, 0, &request, &prepared);
    request.method = Method::Finger;
    // The success word, as an earlier match would have left it. The sensor then throws before it
    // gives a verdict, so a token that looked at this word alone would log in.
    request.statusWord = 0x9000;
    sensor.afterVerify = [](u8*, u32&) { throw std::runtime_error{"sensor unplugged"}; };
    EXPECT_CK(host.Files().LoginWithRequest(CKU_USER, nullptr, 0, &request), ckeFunctionFailed);
    EXPECT_EQ(prompt.cleanedUpRequest, reinterpret_cast<u64>(&request));
    ExpectLoggedOut(*this);
}

TEST(FingerLoginWithoutLibrary, FailsAndLeavesThePinAsAWayIn) {
    IN_A_PROCESS_OF_ITS_OWN();
    CardRecipe recipe = FingerRecipe(Method::PinOrFinger);
    recipe.fingers.clear();
    Rig rig{InitialisedCard(recipe)};
    // The test does without the fixture, which would load the biometric library. The first answer
    // offers a finger and fails; the second, with the PIN, shows that the failure costs just the
    // one way in.
    sim::LoadPinPrompt(sim::PromptVariant::WithoutNotices).answers = {{.finger = kFinger}, {.pin = kUserPin}};
    EXPECT_CK(rig.host.LoginByDialog(CKU_USER), ckeFunctionFailed);
    ExpectLoggedOut(rig);
    EXPECT_CK(rig.host.LoginByDialog(CKU_USER), ckeOK);
}

TEST_F(FingerLogin, TheHostKeepsTicketsOnlyWhenTheMachineAllowsIt) {
    const sim::CardCache& cache = host.Slot().Cache();
    const auto logInBothWays = [&] {
        for (const sim::Answer& answer : {sim::Answer{.pin = kUserPin, .byTicket = true}, sim::Answer{}}) {
            LogInByDialog(host, answer);
            host.Logout();
        }
    };
    const auto kept = [](const sim::CardCache::Ticket& ticket) {
        return Bytes(ticket.bytes.begin(), ticket.bytes.begin() + ticket.length);
    };
    logInBothWays();
    EXPECT_EQ(cache.bioTicket.length + cache.pinTicket.length, 0);

    MachineSettings().SetDword("UseCachedBioTicket", 1);
    logInBothWays();
    EXPECT_EQ(kept(cache.bioTicket), card.State().tickets.byKey.at(kFingerKey));
    EXPECT_EQ(kept(cache.pinTicket), card.State().tickets.byKey.at(kUserPinKey));

    sensor.calls.clear();
    // The script would offer the wrong finger, but no finger is asked for: the kept ticket is
    // presented and the sensor stays unused.
    LogInByDialog(host, {.wrongFinger = true});
    EXPECT_TRUE(prompt.logins.at(0).cachedBioTicket);
    EXPECT_EQ(sensor.calls, Names{});
    EXPECT_EQ(VerifiedInBracket(*this), std::vector{kFingerKey});

    sim::Host second = NewHost();
    ImportCredentials(second, ExportCredentials(host), Method::PinOrFinger);
    EXPECT_EQ(kept(second.Slot().Cache().bioTicket), kept(cache.bioTicket));
    host.Logout();

    // With one bit flipped the ticket still has its proper length, and the login fails as with a
    // wrong finger. A length of 200 ends in a different error.
    host.Slot().Cache().bioTicket.bytes[0] ^= 0x10;
    EXPECT_CK(LogInByDialog(host, {}), ckePinIncorrect);
    host.Slot().Cache().bioTicket.length = 200;
    EXPECT_CK(LogInByDialog(host, {}), ckeFunctionFailed);
    ExpectLoggedOut(*this);

    MachineSettings().SetDword("UseCachedBioTicket", 0);
    LogInByDialog(host, {});
    EXPECT_EQ(sensor.calls.at(0), kMatch);
}

TEST_F(FingerLogin, ImportedTextsAreJudgedBeforeOrByTheCard) {
    card.ClearLog();
    EXPECT_CK(host.Files().LoginWithCachedCredentials(1, nullptr, 20), ckeArgumentsBad);
    EXPECT_CK(ImportCredentials(host, ExportCredentials(host)), ckeArgumentsBad);
    EXPECT_CK(ImportCredentials(host, "FF03900101"), ckeGeneralError);
    // None of the three got as far as a command: the token itself turns down the null pointer with
    // a length, the text from a host without a login, and the text with an entry it cannot use.
    EXPECT_TRUE(card.Log().empty());

    LogInByDialog(host, {});
    // Leaves out the first two bytes, FF and the length, and takes the next eighteen (36
    // characters), which are the finger's entry.
    const std::string finger = ExportCredentials(host).substr(4, 36);
    EXPECT_CK(ImportCredentials(host, "FF12" + finger), ckeUserAlreadyLoggedIn);
    host.Logout();
    // The byte after FF is the length in hex of what follows. In the first row six bytes stand
    // before the finger's eighteen, which makes 24 or 0x18; three more behind them make 27 or
    // 0x1B. The finger with those three is 21 or 0x15, and the last row has 2 + 16 = 18 or 0x12.
    // The lengths are right throughout, so the refusals come from the entries.
    const std::pair<std::string, const char*> texts[] = {
        {"FF18800431323334" + finger, "ckePinIncorrect"},
        {"FF1B800431323334" + finger + "A00101", "ckeFunctionFailed"},
        {"FF15" + finger + "A00101", "ckeFunctionFailed"},
        {"FF129010" + std::string(32, '7'), "ckePinIncorrect"}};
    for (const auto& test : texts) {
        EXPECT_EQ(OutcomeOf([&] { ImportCredentials(host, test.first); }), test.second) << test.first;
        ExpectLoggedOut(*this);
    }
}

// A response cannot be presented again, so the card keeps it until the logout, and the change that the dialog
// asks for has no old PIN to start from.
TEST(PreparedOfficerLogin, AResponseStaysVerifiedAndItsChangeAsksForTheOldKey) {
    Rig rig{InitialisedCard(ChallengeRecipe())};
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    // The first answer is for the login and asks for a change of PIN; the second cancels the
    // dialog for that change. The login itself has to stand after the cancelling.
    prompt.answers = {{.status = DialogStatus::ChangePin, .pin = kOfficerPin},
                      {.status = DialogStatus::Cancelled}};
    rig.host.LoginByDialog(CKU_SO);
    EXPECT_EQ(prompt.calls, (Names{"qenLogin", "qenSetPIN", "qenSetPinError"}));
    EXPECT_EQ(prompt.pinDialogs.at(0).oldPinLength, 0u);
    EXPECT_EQ(rig.host.WhoIsLoggedIn(), LoginState::Officer);
    EXPECT_TRUE(rig.card.IsVerified(kOfficerKey));
    EXPECT_EQ(VerifiedInBracket(rig), std::vector{kOfficerKey});
    rig.host.Logout();
    ExpectLoggedOut(rig);
}

// ---- Other programs on the reader while a finger is matched

// The biometric library matches through the token's connection, and the card keeps the finger verified for
// every connection until the token clears it. A program that has nothing verified asks the card to sign with
// the user's key at the moment the match is over: it must wait for the card until the finger is cleared.
class FingerMatchedElsewhere : public FingerLogin {
protected:
    FingerMatchedElsewhere() {
        // Logs in to put a user's key on the card and to note its path, then logs out, so each
        // test starts with the key there and nobody logged in. The path object from GetObjectPath
        // passes to keyPath, which owns it from then on.
        host.Login(CKU_USER, kUserPin);
        const sim::ObjectHandle key = host.Create(SamplePrivateKey());
        host.InBracket([&](ICardAPI& api) { keyPath.reset(api.GetObjectPath(host.ObjectAt(key))); });
        host.Logout();
    }

    // Runs `work`, whose match has the stranger sign; gives the stranger's outcome.
    std::string StrangerSignsDuring(const std::function<void()>& work) {
        std::string outcome = "not tried";
        std::atomic<bool> done = false;
        std::jthread signer;
        sensor.afterVerify = [&](u8*, u32&) {
            // Only the first match starts the stranger. Assigning to a running jthread joins it
            // first, and the signer may be waiting for the very card that this thread holds.
            if (signer.joinable()) {
                return;
            }
            // Counted before the thread starts. Taken later, the number could already include the
            // signer, and the loop below would wait for a rise that does not come while the signer
            // waits for this thread to give up the card.
            const std::size_t waiting = reader.WaitingCalls();
            signer = std::jthread{[&] {
                outcome = OutcomeOf([&] { stranger.InBracket([&](ICardAPI& api) { Sign(api); }); });
                done = true;
            }};
            // Either the card was free for it, or it waits for the card.
            while (!done && reader.WaitingCalls() == waiting) {
                std::this_thread::yield();
            }
        };
        work();
        // The callback refers to this method's locals and must be gone before they are. The join
        // comes after the work, when the card is free for the signer, and before `outcome` is
        // read, which the other thread writes.
        sensor.afterVerify = nullptr;
        if (signer.joinable()) {
            signer.join();
        }
        return outcome;
    }

    void Sign(ICardAPI& api) const {
        const sim::Bytes digest = sim::Sha256DigestInfo("the stranger's message");
        Bytes signature(256);
        u32 length = LengthOf(signature);
        api.RSAComputeWithPath(*keyPath, 0, 1, digest.data(), LengthOf(digest), signature.data(), &length,
                               nullptr, 0);
    }

    std::unique_ptr<IFID> keyPath;
    sim::Host stranger = NewHost();
};

TEST_F(FingerMatchedElsewhere, WaitsForTheCardUntilTheFingerIsCleared) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"a login", [&] { LogInByDialog(host, {}); }},
        {"a repeated login",
         [&] {
             host.Login(CKU_USER, kUserPin);
             prompt.answers = {{}};
             host.ReloginByDialog(CKU_USER);
         }},
        {"the check of an enrolled finger", [&] {
             host.Login(CKU_SO, kOfficerPin);
             prompt.answers = {{}};
             dynamic_cast<ValcoraToken&>(host.Token()).VerifyEnrolledFinger(kFinger);
         }}};
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        // ckeDeviceError is the answer to a signature asked for with nothing verified. ckeOK would
        // mean that it was made on the host's finger, and "not tried" that no match took place.
        EXPECT_EQ(StrangerSignsDuring(way), "ckeDeviceError");
        EXPECT_EQ(sensor.fingers.size(), 1U);
        sensor.fingers.clear();
        ExpectAtRest(*this);
        host.Logout();
    }
}

// However the finger is verified, by a match or a ticket, the card must not be given up until it is cleared:
// another program would have the user's keys in between. The watch sees each command, and the reader tells
// each end of a transaction that leaves the card free.
class FingerLeftOnAFreeCard final : public sim::CommandWatcher {
public:
    // Takes the place of the rig's own watcher, so Before and After pass every call on to that
    // one, and the destructor puts it back. The rig has to outlive this object.
    explicit FingerLeftOnAFreeCard(Rig& rig) : m_rig(rig) { rig.card.Watch(this); }
    ~FingerLeftOnAFreeCard() override { m_rig.card.Watch(&m_rig.tryWatch); }
    FingerLeftOnAFreeCard(const FingerLeftOnAFreeCard&) = delete;
    FingerLeftOnAFreeCard& operator=(const FingerLeftOnAFreeCard&) = delete;

    void Before(const sim::Card& card, sim::ByteView command) override {
        m_rig.tryWatch.Before(card, command);
        // Checked before the command, which may be the very one that clears the finger. With the
        // finger verified at 5 releases and the count now at 6, the card was free in between.
        if (m_releasesWhenVerified && *m_releasesWhenVerified != m_rig.reader.Releases()) {
            m_seen = true;
        }
    }
    void After(const sim::Card& card, const sim::LogEntry& entry) override {
        m_rig.tryWatch.After(card, entry);
        if (!card.IsVerified(kFingerKey)) {
            m_releasesWhenVerified.reset();
        } else if (!m_releasesWhenVerified) {
            m_releasesWhenVerified = m_rig.reader.Releases();
        }
    }
    // Also where the finger is still verified after the last command.
    bool Seen() const {
        // No further command may come to notice a release, so the count is compared once more
        // here.
        return m_seen || (m_releasesWhenVerified && *m_releasesWhenVerified != m_rig.reader.Releases());
    }

private:
    Rig& m_rig;
    // Empty while the finger is not verified.
    std::optional<std::size_t> m_releasesWhenVerified;
    bool m_seen = false;
};

TEST_F(FingerMatchedElsewhere, NoWayOfVerifyingTheFingerGivesUpTheCardBeforeItIsCleared) {
    // Prepares what two of the ways need: the export of a finger login and the ticket kept by the
    // host. The setting then goes off, so that the first three ways run a real match; the fourth
    // turns it on just for its own login.
    MachineSettings().SetDword("UseCachedBioTicket", 1);
    LogInByDialog(host, {});
    const std::string exported = ExportCredentials(host);
    host.Logout();
    MachineSettings().SetDword("UseCachedBioTicket", 0);
    const auto byKeptTicket = [&] {
        MachineSettings().SetDword("UseCachedBioTicket", 1);
        LogInByDialog(host, {});
        MachineSettings().SetDword("UseCachedBioTicket", 0);
    };
    const std::tuple<const char*, sim::Host*, std::function<void()>> ways[] = {
        {"a login", &host, [&] { LogInByDialog(host, {}); }},
        {"a repeated login", &host,
         [&] {
             host.Login(CKU_USER, kUserPin);
             prompt.answers = {{}};
             host.ReloginByDialog(CKU_USER);
         }},
        {"the check of an enrolled finger", &host,
         [&] {
             host.Login(CKU_SO, kOfficerPin);
             prompt.answers = {{}};
             dynamic_cast<ValcoraToken&>(host.Token()).VerifyEnrolledFinger(kFinger);
         }},
        {"the host's kept ticket", &host, byKeptTicket},
        {"another login's export", &stranger,
         [&] { ImportCredentials(stranger, exported, Method::PinOrFinger); }}};
    for (const auto& [name, who, way] : ways) {
        SCOPED_TRACE(name);
        {
            // Ends before the check that follows, so the commands of that check go to the rig's
            // own watcher.
            const FingerLeftOnAFreeCard watch{*this};
            way();
            EXPECT_FALSE(watch.Seen()) << "the card was free with the finger verified";
        }
        ExpectNobodyVerified(card, *who);
        who->Logout();
    }
}

// A service that ends every nested transaction at the first end lets the library's end take the token's
// transaction too. The token takes the card again before it goes on, and ends what it took.
TEST_F(FingerMatchedElsewhere, TheTokenTakesTheCardBackFromAServiceThatEndsAllAtOnce) {
    reader.SetNesting(sim::Nesting::EndedAtFirstEnd);
    LogInByDialog(host, {});
    EXPECT_EQ(VerifiedInBracket(*this), std::vector{kFingerKey});
    ExpectAtRest(*this);
    host.Logout();

    host.Login(CKU_SO, kOfficerPin);
    prompt.answers = {{}};
    dynamic_cast<ValcoraToken&>(host.Token()).VerifyEnrolledFinger(kFinger);
    ExpectAtRest(*this);
}

// ---- The check of a finger that was just enrolled

class FingerCheck : public FingerLogin {
protected:
    FingerCheck() { host.Login(CKU_SO, kOfficerPin); }
    void Check() { dynamic_cast<ValcoraToken&>(host.Token()).VerifyEnrolledFinger(kFinger); }
};

TEST_F(FingerCheck, IsRepeatedUntilTheFingerMatchesAndLeavesItUnverified) {
    prompt.answers = {{.wrongFinger = true}, {}};
    Check();
    EXPECT_EQ(prompt.calls, (Names{"qenLogin", "qenLoginCleanup", "qenVerifyFailedError", "qenLogin"}));
    EXPECT_EQ(prompt.logins.at(1).method, Method::Finger);
    // In this dialog the field holds the number of the finger to be checked, where a login puts
    // the match parameter.
    EXPECT_EQ(prompt.logins.at(1).matchParameter, kFinger);
    EXPECT_EQ(prompt.logins.at(1).enrolledFingers, Bytes{kFinger});
    EXPECT_EQ(sensor.calls.at(0), "qenVerify");
    ExpectAtRest(*this);
}

TEST_F(FingerCheck, EndsWithTheDialogOrTheLastTry) {
    struct Case {
        DialogStatus status;
        const char* error;
        Names calls;
    };
    const Case cases[] = {
        {DialogStatus::Cancelled, "ckeFunctionCancelled", {"qenLogin", "qenLoginCleanup"}},
        {DialogStatus::ChangePin, "ckeFunctionFailed", {"qenLogin", "qenLoginCleanup"}},
        {DialogStatus::DeviceRemoved, "ckeDeviceRemoved", {"qenLogin", "qenVerifyError", "qenLoginCleanup"}},
        {DialogStatus::Success, "ckeFunctionCancelled", {"qenLogin", "qenLoginCleanup", "qenVerifyError"}}};
    // With one try left, the wrong finger in the last row cannot be asked for again, so the check
    // gives up instead of showing the dialog a second time. The rows before it end at the dialog's
    // status, without a match, and leave that try for it.
    card.Find({}, kFingerKey)->key.triesLeft = 1;
    for (const Case& test : cases) {
        sim::LoadPinPrompt().answers = {{.status = test.status, .wrongFinger = true}};
        EXPECT_EQ(OutcomeOf([&] { Check(); }), test.error);
        EXPECT_EQ(prompt.calls, test.calls);
        ExpectAtRest(*this);
    }
}

TEST(FingerCheckOnARestrictedCard, IsSkipped) {
    Rig rig{InitialisedCard({.profile = sim::Profile::Secure})};
    const sim::PromptScript& prompt = sim::LoadPinPrompt();
    rig.card.ClearLog();
    dynamic_cast<ValcoraToken&>(rig.host.Token()).VerifyEnrolledFinger(kFinger);
    EXPECT_TRUE(prompt.calls.empty() && rig.card.Log().empty());
    ExpectAtRest(rig);
}

}  // namespace
}  // namespace valcora::test
