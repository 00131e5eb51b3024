#include <algorithm>

#include "cardapi/pin_policy.h"
#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/support/between_tests.h"
#include "tests/support/replacements/manual_clock.h"
#include "tests/support/replacements/refusable_random.h"
#include "tests/support/sandbox.h"
#include "tests/token/support/card_views.h"
#include "token/auth/officer_key.h"
#include "token/cache/shared_memory.h"
#include "valcora/pin_comp.h"

namespace valcora::test {
namespace {

using sim::Profile;

const Policy kChallengeResponse{{"AdminIsChalRes", 1}};

void AnswerChallenge(sim::Host& host, const std::string& key) {
    OfficerChallenge challenge{};
    host.Files().GetAdminChallenge(challenge.data(), 8);
    host.Files().ExternalAuthenticate(AnswerOfficerChallenge(ViewOf(key), challenge).data(), 8);
}

bool CreatesUserPin(ByteView command) {
    return sim::StartsWith(Hex("00 E0 08"))(command) && !std::ranges::search(command, Hex("1112")).empty();
}

bool HasSameToken(sim::Card& card, sim::Card& before) {
    return *card.FindDf("QENPKCS") == *before.FindDf("QENPKCS") && PinOf(card) == PinOf(before) &&
           PinOf(card, kOfficerKey) == PinOf(before, kOfficerKey);
}

TEST(InitToken, RefusalsLeaveTheTokenOnTheCard) {
    sim::Card before = InitialisedCard();
    Rig rig{before};

    EXPECT_CK(rig.host.Files().InitToken(sim::Pin{kOfficerPin}.data, 16, nullptr), ckeArgumentsBad);
    const sim::SessionHandle session = rig.host.OpenSession();
    EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeSessionExists);
    EXPECT_TRUE(rig.host.Token().IsTokenReady());
    rig.host.CloseSession(session);

    EXPECT_CK(rig.host.InitToken("not-the-officer"), ckePinIncorrect);
    EXPECT_EQ(rig.card.TriesLeft(kOfficerKey), 14);
    EXPECT_FALSE(rig.host.Token().IsTokenReady());
    EXPECT_TRUE(HasSameToken(rig.card, before));
    ExpectAtRest(rig);

    rig.reader.Remove();
    EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeTokenNotPresent);
}

// The officer that a host verified for the run does not outlast a run that fails before its work, whether
// the card refuses or loses the reply of the run's first commands, or a session is still open.
TEST(InitToken, ARunThatFailsBeforeItsWorkLeavesNoOfficerVerified) {
    const struct {
        const char* name;
        std::optional<std::pair<std::size_t, sim::Fault>> fault;
    } cases[] = {
        {"refused at the first command", std::pair{std::size_t{0}, sim::Fault::Status(0x6F00)}},
        {"reply lost at the first command", std::pair{std::size_t{0}, sim::Fault::FailAfter()}},
        {"refused at the second command", std::pair{std::size_t{1}, sim::Fault::Status(0x6F00)}},
        {"a session still open", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig{InitialisedCard()};
        rig.host.Files().VerifySOPin(sim::Pin{kOfficerPin}.data, sim::Pin{kOfficerPin}.length);
        ASSERT_TRUE(rig.card.IsVerified(kOfficerKey));
        std::optional<sim::SessionHandle> session;
        if (c.fault) {
            rig.card.ClearLog();
            rig.card.InjectFault(c.fault->first, c.fault->second);
        } else {
            session = rig.host.OpenSession();
        }
        EXPECT_NE(OutcomeOf([&] { rig.host.InitToken(kOfficerPin); }), "ckeOK");
        EXPECT_FALSE(rig.card.FaultPending());
        rig.card.ClearFaults();
        EXPECT_FALSE(rig.card.IsVerified(kOfficerKey));
        if (session) {
            rig.host.CloseSession(*session);
        }
        rig.host.InitToken(kOfficerPin);
        EXPECT_FALSE(rig.card.IsVerified(kOfficerKey));
    }
}

// Officer PINs have 3 to 16 bytes and keys 8, 16 or 24: no other credential can pass the initialisation.
TEST(InitToken, ACredentialThatIsNeitherPinNorKeyCostsTheOfficerNoTry) {
    sim::Card before = InitialisedCard();
    for (const Policy& policy : {Policy{}, kChallengeResponse}) {
        const PolicyInRegistry registry{policy};
        for (const std::size_t length : {1, 2, 17, 23, 25}) {
            SCOPED_TRACE(length);
            Rig rig{before};
            const int tries = rig.card.TriesLeft(kOfficerKey);
            EXPECT_CK(rig.host.InitToken(std::string(length, '7')), ckePinLenRange);
            EXPECT_EQ(rig.card.TriesLeft(kOfficerKey), tries);
            EXPECT_TRUE(HasSameToken(rig.card, before));
            EXPECT_TRUE(rig.host.Token().IsTokenReady());
            ExpectAtRest(rig);
        }
    }
}

TEST(InitToken, AnEarlyCardIsKnownByItsIdentityRecord) {
    Rig rig{BlankCard(Profile::Old)};
    FileOf(rig.card, {}, 0x001E).records.at(0).at(2) = 0x11;
    const sim::File before = rig.card.Mf();
    EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeTokenNotRecognized);
    EXPECT_EQ(rig.card.Mf(), before);
}

TEST(InitToken, TheOfficersRulesApplyOnlyToACardWithoutToken) {
    Rig used{InitialisedCard()};
    Rig blank{BlankCard()};
    const PolicyInRegistry policy{{{"AdminMinNum", 5}}};
    EXPECT_CK(blank.host.InitToken(kOfficerPin), ckePinInvalid);
    EXPECT_CK(blank.host.InitToken("12"), ckePinLenRange);
    EXPECT_CK(blank.host.InitToken("12345678901234567"), ckePinLenRange);
    EXPECT_CK(blank.host.InitToken("13579"), ckeOK);
    EXPECT_CK(used.host.InitToken(kOfficerPin), ckeOK);
}

TEST(InitToken, TheCountersGoOnFromTheOldToken) {
    Rig rig{InitialisedCard()};
    FileOf(rig.card, "QENCARDMOD", 0x4001).data = Hex("00 06 00 FF FF FF 01 00");
    const u64 slept = MillisecondsSlept();
    rig.host.InitToken(kOfficerPin);

    EXPECT_EQ(ToHex(FileOf(rig.card, "QENCARDMOD", 0x4001).data), "00 06 00 00 00 00 02 00");
    EXPECT_EQ(ToHex(FileOf(rig.card, {}, 0x1001).data), "FF FF 01 00");
    EXPECT_EQ(ToHex(FileOf(rig.card, {}, 0x1002).data), "FF");
    EXPECT_EQ(rig.host.Slot().Cache().changeNumber, 1u);
    EXPECT_EQ(rig.host.Slot().changeByte, 1);
    EXPECT_EQ(MillisecondsSlept() - slept, 1000u);

    // Without the old folder, the saved copies count.
    std::erase_if(rig.card.Mf().children, [](const sim::File& file) { return file.name == "QENPKCS"; });
    FileOf(rig.card, {}, 0x1001).data = Hex("07 00 09 00");
    rig.host.InitToken(kOfficerPin);
    EXPECT_EQ(ToHex(FileOf(rig.card, "QENCARDMOD", 0x4001).data), "00 06 00 00 08 00 0A 00");

    // Also after a run that got as far as the public zone.
    std::erase_if(rig.card.FindDf("PUBLIC")->children,
                  [](const sim::File& file) { return file.name == "QENCARDMOD"; });
    rig.host.InitToken(kOfficerPin);
    EXPECT_EQ(ToHex(FileOf(rig.card, "QENCARDMOD", 0x4001).data), "00 06 00 00 08 00 0A 00");
}

TEST(InitToken, DropsEverySharedImageOfTheOldToken) {
    Rig rig{InitialisedCard()};
    const CFSValcoraSharedMemory shared{rig.reader.Name().c_str()};
    for (AdminFileSharedState& slot : shared.Image().slots) {
        slot.valid = 1;
    }
    rig.host.InitToken(kOfficerPin);
    for (const AdminFileSharedState& slot : shared.Image().slots) {
        EXPECT_EQ(slot.valid, 0);
    }
    EXPECT_EQ(shared.Image().objectChangeCounterValid, 1);
    EXPECT_EQ(shared.Image().objectChangeCounter, 0x00020002u);
}

TEST(InitToken, NoLoginOutlivesItAndNoneSpendsATry) {
    Rig rig{InitialisedCard()};
    sim::Host other = rig.NewHost();
    other.Login(CKU_USER, kUserPin);
    rig.host.Login(CKU_USER, kUserPin);
    rig.host.InitToken(kOfficerPin);

    EXPECT_EQ(rig.host.WhoIsLoggedIn(), LoginState::Nobody);
    EXPECT_CK(UseLogin(other), ckeQenPinHasChanged);
    EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 10);
}

TEST(InitToken, ChallengeResponseOfficersWorkFromABlankCardOn) {
    const std::pair<std::string, std::string> keys[] = {
        {"key-one!", "key-one!key-one!key-one!"},
        {"key-one!key-two?", "key-one!key-two?key-one!"},
        {"key-one!key-two?keythree", "key-one!key-two?keythree"}};
    for (const Profile profile : {Profile::Standard, Profile::Protected, Profile::Secure}) {
        for (const auto& [key, stored] : keys) {
            SCOPED_TRACE(key + " on profile " + std::to_string(static_cast<int>(profile)));
            Rig rig{InitialisedCard({.profile = profile, .policy = kChallengeResponse, .officerPin = key})};
            EXPECT_EQ(KeyOf(rig.card, kOfficerKey).type, sim::KeyType::Des);
            EXPECT_EQ(PinOf(rig.card, kOfficerKey), stored);
            EXPECT_EQ(PinOf(rig.card), kUserPin);

            // The credential is the new key, so the old officer has to answer beforehand.
            EXPECT_CK(rig.host.InitToken(key), ckeTokenWriteProtected);
            EXPECT_EQ(PinOf(rig.card), kUserPin);
            AnswerChallenge(rig.host, key);
            rig.host.InitToken("next-key");
            EXPECT_EQ(PinOf(rig.card, kOfficerKey), "next-keynext-keynext-key");
            ExpectAtRest(rig);
        }
    }
}

TEST(InitToken, APinBecomesAKeyOnlyWhenItHasAKeysLength) {
    sim::Card before = InitialisedCard({.officerPin = "ten-digits"});
    Rig misfit{before};
    Rig fit{InitialisedCard({.officerPin = "8-digits"})};
    const PolicyInRegistry policy{kChallengeResponse};

    EXPECT_CK(misfit.host.InitToken("ten-digits"), ckePinLenRange);
    EXPECT_TRUE(HasSameToken(misfit.card, before));
    ExpectAtRest(misfit);

    fit.host.InitToken("8-digits");
    EXPECT_EQ(KeyOf(fit.card, kOfficerKey).type, sim::KeyType::Des);
}

sim::Card IssuedCard() {
    sim::Card issued = InitialisedCard({.profile = Profile::Biometric,
                                        .policy = {{"UserKeyType", 4}, {"AdminIsChalRes", 1}},
                                        .fingers = {3}});
    issued.Mf().children.push_back(*BlankCard(Profile::PreIssued).Find({}, 0x1100));
    return issued;
}

TEST(InitToken, APreIssuedCardKeepsItsOfficerKeyAndItsFingers) {
    Rig rig{IssuedCard()};
    const PolicyInRegistry policy{{{"AdminMaxAttempts", 2}}};

    AnswerChallenge(rig.host, kOfficerPin);
    rig.host.InitToken("next-key");
    EXPECT_EQ(PinOf(rig.card, kOfficerKey), "next-keynext-keynext-key");
    EXPECT_EQ(KeyOf(rig.card, kOfficerKey).tryLimit, 15);
    EXPECT_EQ(FingersOf(rig.card), Bytes{3});
    ExpectAtRest(rig);
}

TEST(InitToken, AnUnansweredQuestionDoesNotCostTheIssuersKeys) {
    const sim::Card issued = IssuedCard();
    const PolicyInRegistry policy{{{"AdminMaxAttempts", 2}}};
    const auto asksForMark = [](ByteView command) {
        return command[1] == 0xA4 && !std::ranges::search(command, Hex("02 11 00")).empty();
    };
    std::size_t skip = 0;
    for (bool struck = true; struck; ++skip) {
        Rig rig{issued};
        AnswerChallenge(rig.host, kOfficerPin);
        rig.card.InjectFault(asksForMark, sim::Fault::FailBefore(), skip);
        OutcomeOf([&] { rig.host.InitToken(kOfficerPin); });
        struck = !rig.card.FaultPending();
        EXPECT_EQ(KeyOf(rig.card, kOfficerKey).tryLimit, 15) << skip;
        EXPECT_EQ(FingersOf(rig.card), Bytes{3}) << skip;
    }
    EXPECT_GT(skip, 2u);
}

// The next run on such a card keeps whatever officer's key it finds.
TEST(InitToken, LeavesAPreIssuedCardNoOfficerKeyWithoutRules) {
    sim::Card finished = InitialisedCard({.profile = Profile::PreIssued});
    for (const std::size_t skip : {0, 1}) {
        Rig rig{BlankCard(Profile::PreIssued)};
        FailOnceKeyExists(rig.card, kOfficerKey, skip);
        EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeDeviceError);
        rig.host.InitToken(kOfficerPin);
        EXPECT_TRUE(FileOf(rig.card, {}, kOfficerKey) == FileOf(finished, {}, kOfficerKey));
    }
}

// A run cut off after the folders went, on a card whose officer's key has gone too: the key that the next
// run makes only to delete the leftovers must not outlast them, or it would stand for the officer with a PIN
// that nobody knows, and every run would spend a try of it.
TEST(InitToken, AnIssuedCardWithoutAnOfficerKeyGetsTheNewOfficer) {
    Rig rig{InitialisedCard({.profile = Profile::PreIssued})};
    std::erase_if(rig.card.Mf().children,
                  [](const sim::File& file) { return file.name == "QENPKCS" || file.id == kOfficerKey; });
    rig.host.InitToken("the-new-officer");
    EXPECT_EQ(PinOf(rig.card, kOfficerKey), "the-new-officer");
    rig.host.InitToken("the-new-officer");
    ExpectAtRest(rig);
}

TEST(InitToken, AnOfficerWithAKeyCanRepeatARunThatWasCutOff) {
    Rig rig{BlankCard()};
    const PolicyInRegistry policy{kChallengeResponse};
    rig.card.InjectFault([&](ByteView) { return rig.card.FindDf("PRIVATE") != nullptr; },
                         sim::Fault::PullBefore());
    EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeDeviceError);
    rig.Reinsert();
    EXPECT_FALSE(rig.host.Connect());

    EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeTokenWriteProtected);
    AnswerChallenge(rig.host, kOfficerPin);
    rig.host.InitToken(kOfficerPin);
    ExpectAtRest(rig);
}

// Only other software asks for this history, and its policy stays only where ours cannot be written.
TEST(InitToken, TheOfficersHistoryStartsWithThePresentPin) {
    Rig rig{BlankCard()};
    PinComp defaults{};
    rig.host.Files().ReadPinComp(&defaults, sizeof defaults);
    rig.host.Files().WritePinComp(&defaults, sizeof defaults);
    FileOf(rig.card, {}, 0xEEEE).objects.at(0x2C3).at(9) = 2;
    const PolicyInRegistry unwritable{{{"CardType", 6}}};
    rig.host.InitToken("abc");
    EXPECT_EQ(FileOf(rig.card, "QENPKCS", 0xA000).records,
              std::vector<Bytes>{Hex("A9993E364706816ABA3E25717850C26C9CD0D89D")});
    EXPECT_CK(rig.host.InBracket([](ICardAPI& card) {
        std::array<u8, 20> record{};
        u16 length = record.size();
        card.ReadRecord(FIDInDFPathFID{0xA000, "QENPKCS"}, 1, false, &length, record.data());
    }),
              ckeDeviceError)
        << "without the officer";

    rig.host.Login(CKU_SO, "abc");
    EXPECT_CK(rig.host.SetPin("abc", "abc"), ckePinInvalid);
    rig.host.SetPin("abc", "second");
    EXPECT_CK(rig.host.SetPin("second", "abc"), ckePinInvalid);
    rig.host.SetPin("second", "third");
    EXPECT_CK(rig.host.SetPin("third", "abc"), ckeOK);
}

TEST(InitToken, TheUsersFirstPinIsRandomAndMeetsThePolicy) {
    const CardRecipe recipe{.policy = {{"UserMaxChars", 6}, {"UserMinNum", 5}}, .userPin = ""};
    sim::Card card = InitialisedCard(recipe);
    EXPECT_EQ(PinOf(card).size(), 6u);
    EXPECT_EQ(std::ranges::count_if(PinOf(card), [](char c) { return c >= '0' && c <= '9'; }), 5);

    sim::Card first = InitialisedCard({.userPin = ""});
    sim::Card second = InitialisedCard({.userPin = ""});
    EXPECT_EQ(PinOf(first).size(), 16u);
    EXPECT_NE(PinOf(first), PinOf(second));
}

// The random PIN is held to the check that a PIN of the user's passes, so every policy that some PIN meets
// gets one: the letters or digits that the rules ask for beyond the longest PIN, a limit of one for each
// character, a run limit that an unlucky order breaks.
TEST(InitToken, TheUsersFirstPinMeetsEveryPolicyThatSomePinMeets) {
    const Policy policies[] = {
        {{"UserMaxChars", 6}, {"UserMinAlphaNumeric", 7}},
        {{"Occurrence", 1}, {"UserMinNum", 10}},
        {{"Occurrence", 1}, {"UserMinNonAlphaNumeric", 15}},
        {{"Sequence", 1}, {"UserMinNum", 16}},
        {{"Sequence", 1}, {"Occurrence", 2}, {"UserMinNum", 16}},
        {{"UserMinChars", 4}, {"UserMaxChars", 4}, {"Sequence", 1}, {"UserMinUpper", 4}},
    };
    for (const Policy& policy : policies) {
        const PolicyInRegistry registry{policy};
        for (int run = 0; run < 10; ++run) {
            SCOPED_TRACE(testing::Message() << &policy - policies << " run " << run);
            Rig rig{BlankCard()};
            ASSERT_EQ(OutcomeOf([&] { rig.host.InitToken(kOfficerPin); }), "ckeOK");
            const std::string pin = PinOf(rig.card);
            EXPECT_EQ(OutcomeOf([&] { CheckPinQuality(PolicyObjectOf(rig.card, 0x2C2), ViewOf(pin)); }),
                      "ckeOK")
                << pin;
        }
    }
}

TEST(InitToken, ACardThatRefusesTheRandomPinIsOfferedAnother) {
    for (const int refusals : {199, 200}) {
        Rig rig{BlankCard()};
        for (int i = 0; i < refusals; ++i) {
            rig.card.InjectFault(CreatesUserPin, sim::Fault::Status(0x6A80), i);
        }
        EXPECT_EQ(OutcomeOf([&] { rig.host.InitToken(kOfficerPin); }),
                  refusals < 200 ? "ckeOK" : "ckePinInvalid");
        ExpectAtRest(rig);
    }
}

// On the protected path the PIN's file is there before the card sees the value. A failure after it is the
// card's error, and the next run makes the PIN afresh.
TEST(InitToken, AHalfMadeUserPinMakesWayForTheNextRun) {
    sim::Card finished = InitialisedCard({.profile = Profile::Secure});
    for (std::size_t skip = 0; skip < 6; ++skip) {
        Rig rig{BlankCard(Profile::Secure)};
        FailOnceKeyExists(rig.card, kUserPinKey, skip);
        EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeDeviceError) << skip;
        EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeOK) << skip;
        EXPECT_TRUE(FileOf(rig.card, {}, kUserPinKey).rules == FileOf(finished, {}, kUserPinKey).rules);
        EXPECT_NE(PinOf(rig.card), std::string(16, '\0'));
    }
}

// The most tries that any of these keys has lost at any command from now on.
std::shared_ptr<int> WatchTries(sim::Card& card, std::initializer_list<u16> keys) {
    auto spent = std::make_shared<int>(0);
    card.InjectFault(
        [&card, spent, keys = std::vector<u16>(keys)](ByteView) {
            for (const u16 key : keys) {
                if (const sim::File* file = card.Find({}, key)) {
                    *spent = std::max(*spent, file->key.tryLimit - file->key.triesLeft);
                }
            }
            return false;
        },
        sim::Fault::FailBefore());
    return spent;
}

// Only the card's refusal of a PIN's value has another PIN offered. Where the card was pulled or refused
// anything else while the user's keys were made, the run ends with its error, and nobody's tries move.
TEST(InitToken, AFailureWhileTheUsersKeysAreMadeEndsTheRun) {
    struct Case {
        Profile profile;
        Policy policy;
    };
    const Case cases[] = {
        {Profile::Standard, {}}, {Profile::Secure, {}}, {Profile::Biometric, {{"UserKeyType", 4}}}};
    for (const Case& row : cases) {
        const sim::Card start = InitialisedCard({.profile = row.profile, .policy = row.policy});
        const PolicyInRegistry policy{row.policy};
        for (const bool pull : {true, false}) {
            // From the user's PIN to past the user's keys.
            for (std::size_t skip = 0; skip < 12; ++skip) {
                SCOPED_TRACE(testing::Message()
                             << &row - cases << (pull ? " pulled" : " refused") << " at " << skip);
                Rig rig{start};
                const std::shared_ptr<int> spent = WatchTries(rig.card, {kOfficerKey, kUserPinKey});
                bool making = false;
                rig.card.InjectFault(
                    [&](ByteView command) { return making = making || CreatesUserPin(command); },
                    pull ? sim::Fault::PullBefore() : sim::Fault::Status(0x6A82), skip);
                const std::string outcome = OutcomeOf([&] { rig.host.InitToken(kOfficerPin); });
                // A refusal of a step whose failure does not matter lets the run go on.
                EXPECT_TRUE(outcome == "ckeDeviceError" || (!pull && outcome == "ckeOK")) << outcome;
                EXPECT_EQ(std::ranges::count_if(
                              rig.card.Log(),
                              [](const sim::LogEntry& entry) { return CreatesUserPin(entry.command); }),
                          1);
                if (pull) {
                    rig.Reinsert();
                    rig.host.Connect();
                }
                EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeOK);
                EXPECT_EQ(*spent, 0);
            }
        }
    }
}

bool SentAUserPin(sim::Card& card) {
    return std::ranges::any_of(card.Log(),
                               [](const sim::LogEntry& entry) { return CreatesUserPin(entry.command); });
}

// Nobody could ever set the user's PIN, or change the officer's, on such a token. The run is refused before
// anything is deleted, and writes nothing of that policy: the next run without it goes through.
TEST(InitToken, APolicyThatNoPinCanMeetIsRefusedBeforeTheOldTokenIsTouched) {
    sim::Card initialised = InitialisedCard();
    sim::Card issued = InitialisedCard({.profile = Profile::PreIssued});
    const Policy unmeetable[] = {
        {{"UserMaxChars", 6}, {"UserMinNum", 4}, {"UserMinAlphaBetic", 4}},
        {{"UserMinChars", 12}, {"UserMaxChars", 4}},
        {{"UserMaxChars", 2}},
        {{"Occurrence", 1}, {"UserMinNum", 11}},
        // A PIN of the user's could meet it, but not the random first one, with its fifteen such characters.
        {{"Occurrence", 1}, {"UserMinNonAlphaNumeric", 16}},
        {{"AdminMinChars", 12}, {"AdminMaxChars", 4}},
        {{"AdminMaxChars", 6}, {"AdminMinUpper", 4}, {"AdminMinLower", 3}},
    };
    for (const Policy& policy : unmeetable) {
        for (sim::Card* before : {&initialised, &issued}) {
            SCOPED_TRACE(testing::Message()
                         << (&policy - unmeetable) << (before == &issued ? " issued" : ""));
            Rig rig{*before};
            {
                const PolicyInRegistry registry{policy};
                EXPECT_CK(rig.host.InitToken(kOfficerPin), ckePinInvalid);
            }
            ASSERT_NE(rig.card.FindDf("QENPKCS"), nullptr);
            EXPECT_TRUE(HasSameToken(rig.card, *before));
            EXPECT_EQ(rig.card.Find({}, 0xEEEE), nullptr);
            EXPECT_EQ(rig.card.Find({}, 0xEEEF), nullptr);
            EXPECT_FALSE(SentAUserPin(rig.card));
            ExpectAtRest(rig);

            EXPECT_TRUE(rig.host.Reconnect());
            rig.host.Login(CKU_USER, kUserPin);
            rig.host.Logout();
            EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeOK);
        }
    }
}

// The refusal comes before the token lets go of the old one: the same process, and another that is logged
// in, go on with it as they were, and neither counter nor its saved copy has moved.
TEST(InitToken, APolicyThatNoPinCanMeetLeavesTheOldTokenInUse) {
    sim::Card before = InitialisedCard();
    Rig rig{before};
    sim::Host other = rig.NewHost();
    other.Login(CKU_USER, kUserPin);
    const sim::File counters = FileOf(rig.card, "QENCARDMOD", 0x4001);
    const sim::File savedObjects = FileOf(rig.card, {}, 0x1001);
    const sim::File savedPins = FileOf(rig.card, {}, 0x1002);
    {
        const PolicyInRegistry registry{{{"UserMinChars", 10}, {"UserMaxChars", 5}}};
        EXPECT_CK(rig.host.InitToken(kOfficerPin), ckePinInvalid);
    }
    EXPECT_TRUE(rig.host.Token().IsTokenReady());
    EXPECT_TRUE(FileOf(rig.card, "QENCARDMOD", 0x4001) == counters);
    EXPECT_TRUE(FileOf(rig.card, {}, 0x1001) == savedObjects);
    EXPECT_TRUE(FileOf(rig.card, {}, 0x1002) == savedPins);
    EXPECT_TRUE(HasSameToken(rig.card, before));
    rig.host.Login(CKU_USER, kUserPin);
    UseLogin(rig.host);
    UseLogin(other);
    EXPECT_EQ(rig.card.TriesLeft(kOfficerKey), rig.card.Find({}, kOfficerKey)->key.tryLimit);
}

// Where the card cannot take the registry's policy, the one that a host wrote for the next run is the new
// token's, without the registry's values that would have made it possible. It is refused as the registry's
// would be.
TEST(InitToken, APolicyThatNoPinCanMeetIsRefusedAlsoFromTheMasterFile) {
    sim::Card before = InitialisedCard();
    Rig rig{before};
    PinComp written{};
    rig.host.Files().ReadPinComp(&written, sizeof written);
    written.UserMinChars = 12;
    written.UserMaxChars = 4;
    rig.host.Files().WritePinComp(&written, sizeof written);
    const PolicyInRegistry unwritable{{{"CardType", 6}, {"UserMaxChars", 16}}};
    EXPECT_CK(rig.host.InitToken(kOfficerPin), ckePinInvalid);
    ASSERT_NE(rig.card.FindDf("QENPKCS"), nullptr);
    EXPECT_TRUE(HasSameToken(rig.card, before));
    ExpectAtRest(rig);
}

// The policy that a host wrote for the next run stays as it was.
TEST(InitToken, APolicyThatNoPinCanMeetLeavesABlankCardsPolicyAsItWas) {
    for (const Policy& policy : {Policy{{"UserMinChars", 12}, {"UserMaxChars", 4}},
                                 Policy{{"AdminMinChars", 12}, {"AdminMaxChars", 4}}}) {
        Rig rig{BlankCard()};
        PinComp written{};
        rig.host.Files().ReadPinComp(&written, sizeof written);
        written.UserMinChars = 5;
        rig.host.Files().WritePinComp(&written, sizeof written);
        const sim::File policyFile = FileOf(rig.card, {}, 0xEEEE);
        {
            const PolicyInRegistry registry{policy};
            EXPECT_CK(rig.host.InitToken(kOfficerPin), ckePinInvalid);
        }
        EXPECT_TRUE(FileOf(rig.card, {}, 0xEEEE) == policyFile);
        EXPECT_EQ(rig.card.Find({}, kOfficerKey), nullptr);
        EXPECT_FALSE(SentAUserPin(rig.card));
        ExpectAtRest(rig);

        rig.host.InitToken(kOfficerPin);
        EXPECT_EQ(ToHex(PolicyObjectOf(rig.card, 0x2C2)), "00 05 10 00 00 00 00 00 00 00 FF FF");
    }
}

// A user who has only fingers needs no PIN, and an officer who answers challenges has none.
TEST(InitToken, RulesForAPinThatNobodyHasDoNotCount) {
    Rig fingers{BlankCard(Profile::Biometric)};
    const PolicyInRegistry onlyFingers{{{"UserKeyType", 3}, {"UserMinChars", 12}, {"UserMaxChars", 4}}};
    EXPECT_CK(fingers.host.InitToken(kOfficerPin), ckeOK);

    Rig key{BlankCard()};
    const PolicyInRegistry challenges{{{"AdminIsChalRes", 1}, {"AdminMinChars", 12}, {"AdminMaxChars", 4}}};
    EXPECT_CK(key.host.InitToken(kOfficerPin), ckeOK);
}

TEST(InitToken, AGeneratorThatFailsSendsNoPin) {
    Rig rig{BlankCard()};
    {
        const SecureRandomRefused refused;
        EXPECT_CK(rig.host.InitToken(kOfficerPin), ckePinInvalid);
    }
    EXPECT_EQ(rig.card.Find({}, kUserPinKey), nullptr);
    ExpectAtRest(rig);
    rig.host.InitToken(kOfficerPin);
    EXPECT_NE(rig.card.Find({}, kUserPinKey), nullptr);
}

TEST(InitToken, TheProtectedPathIsAnnouncedUnlessAPinWillDo) {
    const auto announced = [](const CardRecipe& recipe) {
        sim::Card card = InitialisedCard(recipe);
        return (StoredFlagsOf(card) & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    };
    EXPECT_FALSE(announced({}));
    EXPECT_TRUE(announced({.profile = Profile::Biometric, .policy = {{"UserKeyType", 4}}}));
    MachineSettings().SetDword("UseP11AutoPIN", 1);
    EXPECT_TRUE(announced({}));
}

TEST(InitToken, TheMachineCanSwitchFingerprintsOn) {
    Rig rig{BlankCard(Profile::Biometric)};
    Bytes& features = rig.card.State().storage.systemObjects[0x0124] = Hex("00 01");
    rig.host.InitToken(kOfficerPin);
    EXPECT_EQ(ToHex(features), "00 01");
    MachineSettings().SetDword("EnableBio", 0);
    rig.host.InitToken(kOfficerPin);
    EXPECT_EQ(ToHex(features), "00 03");
}

TEST(InitToken, TheDialogSuppliesAMissingOfficerPin) {
    IN_A_PROCESS_OF_ITS_OWN();
    Rig rig{BlankCard(), {.slotId = 7}};
    EXPECT_CK(rig.host.InitToken(nullptr), ckeFunctionFailed) << "without the library";

    sim::PromptScript& prompt = sim::LoadPinPrompt();
    prompt.answers = {{.status = DialogStatus::Cancelled},
                      {.afterLogin = [](ExchangeRecord& request) { request.pinLength = 65; }},
                      {.pin = kOfficerPin}};
    EXPECT_CK(rig.host.InitToken(nullptr), ckeFunctionFailed);
    EXPECT_CK(rig.host.InitToken(nullptr), ckePinLenRange);
    EXPECT_EQ(rig.card.Mf(), BlankCard().Mf());
    rig.host.InitToken(nullptr);

    const std::string defaultLabel = "QENCard #5643000000000001       ";
    const sim::SeenLogin& seen = prompt.logins.back();
    EXPECT_TRUE(seen.officerDialog);
    EXPECT_EQ(seen.method, VerificationMethod::Pin);
    EXPECT_EQ(seen.slotValue, 7u);
    EXPECT_EQ(seen.label, defaultLabel);
    EXPECT_EQ(TextOf(rig.host.TokenInfo().label), defaultLabel);
    EXPECT_EQ(PinOf(rig.card, kOfficerKey), kOfficerPin);
    EXPECT_NE(StoredFlagsOf(rig.card) & CKF_PROTECTED_AUTHENTICATION_PATH, 0u);
}

}  // namespace
}  // namespace valcora::test
