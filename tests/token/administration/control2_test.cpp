// The administration exports, with the card open to inspection.
#include <algorithm>

#include "platform/pcsc.h"
#include "sim/admin_tool/admin_tool.h"
#include "tests/support/between_tests.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/sweep.h"

namespace valcora::test {
namespace {

using sim::AdminTool;
using sim::Profile;

constexpr CK_RV kOk = 0;
constexpr u8 kTries = 5;

// The callers' own entries, such as UserKeyType, join these five. Several tests lean on the
// numbers: two attempts let a second wrong key lock the officer, six characters make "short" too
// short, and the history has a PIN refused when it is set a second time.
sim::Card AdministeredCard(Profile profile = Profile::Standard, Policy policy = {}) {
    policy.insert({{"AdminIsChalRes", 1},
                   {"AdminMaxAttempts", 2},
                   {"UserMaxAttempts", kTries},
                   {"UserMinChars", 6},
                   {"UserPinHistoryCount", 3}});
    return InitialisedCard({.profile = profile, .policy = policy});
}

// The tool gets the library as a file and the reader by its name. It is a member of the derived
// class, so the reader of Rig exists by the time its name is asked for.
struct ToolRig : Rig {
    using Rig::Rig;
    AdminTool tool{VALCORA_LIBRARY_FILE, reader.Name()};
};

class Control2 : public testing::Test, public ToolRig {
protected:
    Control2() : ToolRig(AdministeredCard()) {}

    // "CC" in the pattern stands for the cryptogram. The second result is whether the officer stayed
    // verified.
    std::pair<CK_RV, bool> Unblock(std::string pattern) {
        // Read inside the visit, right after the call, so that nothing Visit does at its end can
        // change the answer.
        bool officerVerified = false;
        const CK_RV result = tool.Visit(kOfficerPin, [&](TirelTalkerHandle talker, ByteView cryptogram) {
            // The pattern must hold a "CC": without one, find gives npos and replace throws. The
            // first one is replaced, so it has to stand before any other bytes that spell CC. The
            // length written before it, 08 in the patterns below, has to match the cryptogram.
            const Bytes blob = Hex(pattern.replace(pattern.find("CC"), 2, ToHex(cryptogram)));
            const u32 length = LengthOf(blob);
            const CK_RV outcome = Control2ExtAuthAndUnblockUserPIN(talker, blob.data(), &length);
            officerVerified = card.IsVerified(kOfficerKey);
            return outcome;
        });
        return {result, officerVerified};
    }
};

// An open talker of the linked library, with an empty card log.
class Control2Talker : public TokenTest {
protected:
    // Creating the talker may itself send commands. With the log cleared after it, an empty log at
    // the end of a test means that the test's own calls sent nothing.
    Control2Talker() : TokenTest(AdministeredCard()) {
        EXPECT_EQ(Control2CreateTalker(&talker, reader.Name().c_str()), kOk);
        card.ClearLog();
    }
    // This has to succeed after every test of the fixture, also after one in which an earlier
    // attempt to destroy the talker failed.
    ~Control2Talker() override { EXPECT_EQ(Control2DestroyTalker(talker), kOk); }

    // The three calls that take a blob share one rule: a malformed blob, a null pointer or a
    // length of zero is a bad argument.
    void ExpectAllRefuse(const u8* blob, const u32* length) const {
        EXPECT_EQ(Control2ExtAuthAndInitUserPIN(talker, nullptr, blob, length), ckeArgumentsBad::kCode);
        EXPECT_EQ(Control2ExtAuthAndUnblockUserPIN(talker, blob, length), ckeArgumentsBad::kCode);
        EXPECT_EQ(Control2ExtAuthAndChangeChalResSOPIN(talker, nullptr, blob, length),
                  ckeArgumentsBad::kCode);
    }

    TirelTalkerHandle talker = nullptr;
};

// Finds the secret where its plain bytes stand together in one command; enciphered, or split over
// two commands, it is not found. ToHex puts a space between bytes, so a match cannot begin halfway
// through one.
bool WasSent(const sim::Card& card, std::string_view secret) {
    return std::ranges::any_of(card.Log(), [&](const sim::LogEntry& entry) {
        return Contains(ToHex(entry.command), ToHex(ViewOf(secret)));
    });
}

TEST_F(Control2Talker, MalformedBlobsAndNullPointersReachNoCard) {
    // The tags are 80 for the cryptogram and 82 for the new credential. In turn: a tag alone, no
    // credential, no cryptogram, a length of 4 with three bytes left, no length, a length cut off
    // after 81 and after 82 00, a length of 0103 (259) with three bytes left, a length that starts
    // with 83, a stray tag at the end, and an empty cryptogram.
    for (const char* digits : {"80", "80 01 AA", "82 03 313233", "80 01 AA 82 04 313233", "80 01 AA 82",
                               "80 01 AA 82 81", "80 01 AA 82 82 00", "80 01 AA 82 82 0103 313233",
                               "80 01 AA 82 83 313233", "80 01 AA 82 03 313233 55", "80 00 82 03 313233"}) {
        SCOPED_TRACE(digits);
        const Bytes blob = Hex(digits);
        const u32 length = LengthOf(blob);
        ExpectAllRefuse(blob.data(), &length);
    }

    // This blob is well formed, so the refusals that follow are owed to the null pointers and the
    // zero length alone.
    Bytes bytes = Hex("80 01 AA 82 03 313233");
    const u32 length = LengthOf(bytes);
    const u32 none = 0;
    ExpectAllRefuse(bytes.data(), &none);
    ExpectAllRefuse(nullptr, &length);
    ExpectAllRefuse(bytes.data(), nullptr);
    // Starts out as a copy of a good handle, so that the check after the loop can see it cleared:
    // a creation refused for want of a reader name must not leave the old value behind. The
    // fixture's own handle is untouched.
    TirelTalkerHandle other = talker;
    for (const CK_RV result :
         {Control2CreateTalker(nullptr, "reader"), Control2CreateTalker(&other, nullptr),
          Control2GetChallenge(talker, nullptr, &length), Control2GetChallenge(talker, bytes.data(), nullptr),
          Control2ExtAuth(talker, nullptr, &length), Control2ExtAuth(talker, bytes.data(), nullptr),
          Control2ExtAuth(talker, bytes.data(), &none), Control2BeginTransaction(nullptr),
          Control2ClearExtAuth(nullptr), Control2DestroyTalker(nullptr)}) {
        EXPECT_EQ(result, ckeArgumentsBad::kCode);
    }
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(card.Log().empty());
}

TEST_F(Control2Talker, AChallengeHasAsManyBytesAsTheLowByteOfTheLength) {
    Bytes challenge(264, 0xEE);
    // 264 is 0x108, whose low byte is 8: the call fetches eight bytes, yet leaves the length at
    // 264 instead of reporting what it wrote.
    u32 length = 264;
    ASSERT_EQ(Control2GetChallenge(talker, challenge.data(), &length), kOk);
    EXPECT_EQ(length, 264u);
    Bytes expected = card.State().session.challenge;
    EXPECT_EQ(expected.size(), 8u);
    // Filled up with the byte that the buffer began with, so the comparison also shows that
    // nothing was written past the eighth byte.
    expected.resize(264, 0xEE);
    EXPECT_EQ(challenge, expected);

    // A low byte of zero is no bad argument but ends as a device error.
    length = 0;
    EXPECT_EQ(Control2GetChallenge(talker, challenge.data(), &length), ckeDeviceError::kCode);
}

TEST_F(Control2Talker, ReaderFailuresAreGeneralErrorsAndLeaveTheTalkerUsable) {
    // No transaction is open at this point, so there is none to end.
    EXPECT_EQ(Control2EndTransaction(talker), ckeGeneralError::kCode);
    reader.InjectResult(sim::Call::BeginTransaction, platform::pcsc::kSharingViolation);
    EXPECT_EQ(Control2BeginTransaction(talker), ckeGeneralError::kCode);
    reader.InjectResult(sim::Call::Disconnect, platform::pcsc::kSharingViolation);
    // The talker outlives a destruction that fails: the calls below go on using it, and the
    // fixture destroys it for good.
    EXPECT_EQ(Control2DestroyTalker(talker), ckeGeneralError::kCode);

    reader.Remove();
    // Reopening succeeds even with no card in the reader; the lack of one shows at the next call
    // that needs it. Once the card is back, the same two calls both succeed.
    EXPECT_EQ(Control2Reopen(talker), kOk);
    EXPECT_EQ(Control2ClearExtAuth(talker), ckeDeviceError::kCode);
    Reinsert();
    EXPECT_EQ(Control2Reopen(talker), kOk);
    EXPECT_EQ(Control2ClearExtAuth(talker), kOk);
}

TEST(Control2WithoutCard, ATalkerThatNeverConnectedCanBeDestroyed) {
    const sim::Reader empty;
    // A creation that fails for want of a card still hands out a talker, and that talker holds a
    // context of the reader. The caller must destroy it, or the context count would stay at 1.
    TirelTalkerHandle talker = nullptr;
    EXPECT_EQ(Control2CreateTalker(&talker, empty.Name().c_str()), ckeFunctionFailed::kCode);
    EXPECT_EQ(empty.ContextCount(), 1u);
    EXPECT_EQ(Control2DestroyTalker(talker), kOk);
    EXPECT_EQ(empty.ContextCount(), 0u);
}

TEST_F(Control2, BlobItemsComeInAnyOrderAndLengthForm) {
    // Of an item that comes twice the last one counts: the third blob begins with a one-byte
    // cryptogram and the PIN 999999, yet sets 333333. Items 81 and 55 are skipped by their length,
    // although the bytes 80 and 82 inside them look like tags. A length is one byte, or 81 and one
    // byte, or 82 and two; the length byte 80 in the last blob stands for 128 bytes as it is.
    const std::pair<std::string, const char*> cases[] = {
        {"82 06 313131313131  80 08 CC", "111111"},
        {"80 81 08 CC  82 82 0006 323232323232", "222222"},
        {"80 01 00  82 06 393939393939  81 02 8082  80 08 CC  82 06 333333333333", "333333"},
        {"55 80" + ToHex(Bytes(0x80, 0x82)) + "80 08 CC  82 06 343434343434", "444444"}};
    for (const auto& [blob, pin] : cases) {
        // Success ends the officer's verification within the call itself, in contrast to the
        // failure tested below.
        EXPECT_EQ(Unblock(blob), std::pair(kOk, false)) << blob;
        EXPECT_EQ(PinOf(card, kUserPinKey), pin);
    }
}

class LoggedControl2 : public Control2, public testing::WithParamInterface<i32> {};

TEST_P(LoggedControl2, AFailedCallLeavesTheOfficerAuthenticatedUntilCleared) {
    IN_A_PROCESS_OF_ITS_OWN();
    const LogCapture log{GetParam()};
    // The blob is well formed and the cryptogram right; what fails is the new PIN, which is the
    // current one of ten (0A) characters and so a repeat. The officer has been verified by then
    // and stays so.
    EXPECT_EQ(Unblock("80 08 CC  82 0A" + ToHex(ViewOf(kUserPin))), std::pair(ckePinInvalid::kCode, true));
    ExpectAtRest(*this);
    EXPECT_TRUE(Contains(log.PrimaryText(), "code = a1"));
    // The log has to name the error, a1, which is CKR_PIN_INVALID, but must not contain the PIN at
    // any debug level, in whichever log it might land.
    EXPECT_FALSE(Contains(log.AllText(), kUserPin));
}

FOR_EVERY_DEBUG_LEVEL(LoggedControl2);

TEST_F(Control2, ARefusedCredentialChangesNothingAndUnblocksNothing) {
    // The PIN starts out blocked, so that an unblocking by a refused call would show as a
    // difference in the card's files.
    FileOf(card, {}, kUserPinKey).key.triesLeft = 0;
    // Rules that allow any length: the card's own limits remain.
    PolicyObjectOf(card, 0x2C2).at(2) = 40;
    // A copy of the whole tree: comparing it at the end catches a moved counter, a new history
    // record or a restored try just as well as a changed credential.
    const sim::File before = card.Mf();
    // "short" has five characters, one fewer than UserMinChars asks, and the long one has
    // seventeen. The last PIN has a good length but is the one already in use, hence the other
    // error.
    const std::pair<const char*, CK_RV> cases[] = {{"", ckePinLenRange::kCode},
                                                   {"short", ckePinLenRange::kCode},
                                                   {"seventeen-letters", ckePinLenRange::kCode},
                                                   {kUserPin, ckePinInvalid::kCode}};
    for (const auto& [pin, error] : cases) {
        EXPECT_EQ(tool.InitUserPin(kOfficerPin, pin), error) << pin;
        EXPECT_EQ(tool.UnblockUserPin(kOfficerPin, pin), error) << pin;
    }
    // The officer's key is taken at 8, 16 or 24 characters in the test of its three-key form; ten
    // is none of these.
    EXPECT_EQ(tool.ChangeOfficerKey(kOfficerPin, "ten-letter"), ckePinLenRange::kCode);
    EXPECT_TRUE(card.Mf() == before);
}

TEST_F(Control2, WrongCryptogramsLockTheOfficerAndSetNothing) {
    // Two attempts are allowed. The right key costs none, the first wrong one is reported as
    // incorrect, and the second uses up the last attempt and is reported as locked.
    EXPECT_EQ(tool.Authenticate(kOfficerPin), kOk);
    EXPECT_EQ(tool.InitUserPin("wrongkey", kNewPin), ckePinIncorrect::kCode);
    EXPECT_EQ(tool.Authenticate("wrongkey"), ckePinLocked::kCode);
    EXPECT_EQ(PinOf(card, kUserPinKey), kUserPin);
}

TEST_F(Control2, TheOfficersKeyIsStoredInItsThreeKeyForm) {
    // Initialisation never makes this history, but other software may have.
    sim::File history = FileOf(card, "QENPKCS", 0xB000);
    // The copy of the user's history becomes the officer's under its own number. It is emptied, so
    // that record 0 at the end can only come from the key changes below.
    history.id = 0xA000;
    history.records.clear();
    card.FindDf("QENPKCS")->children.push_back(history);

    // A key of 8 bytes is stored three times over, and one of 16 bytes is followed by its first 8.
    // The history, in contrast, takes the hash of the key as it was given, with the newest in
    // record 0.
    const std::pair<const char*, const char*> cases[] = {
        {"three-keys-in-24-letters", "three-keys-in-24-letters"},
        {"eight-ch", "eight-cheight-cheight-ch"},
        {"0123456789abcdef", "0123456789abcdef01234567"}};
    const char* current = kOfficerPin;
    for (const auto& [key, stored] : cases) {
        EXPECT_EQ(tool.ChangeOfficerKey(current, key), kOk);
        EXPECT_EQ(PinOf(card, kOfficerKey), stored);
        // The next round authenticates with the key as given, not as stored, which shows that the
        // two stand for the same key.
        current = key;
    }
    // The SHA-1 of the sixteen bytes.
    EXPECT_EQ(FileOf(card, "QENPKCS", 0xA000).records.at(0), Hex("fe5567e8d769550852182cdf69d74bb16dff8e29"));
}

TEST_F(Control2, TheCounterWrapsAndItsFolderIsMadeWhenMissing) {
    // The counter is a single byte, so one more change takes 255 to 0 and not to an error.
    PinChangeCounterOf(card) = 255;
    EXPECT_EQ(tool.UnblockUserPin(kOfficerPin, kNewPin), kOk);
    EXPECT_EQ(PinChangeCounterOf(card), 0);

    // Removes the children of PUBLIC that bear a name, QENCARDMOD among them; files known by their
    // number alone stay.
    std::erase_if(card.FindDf("PUBLIC")->children, [](const sim::File& file) { return !file.name.empty(); });
    EXPECT_EQ(tool.InitUserPin(kOfficerPin, "Another-Pin"), kOk);
    EXPECT_NE(card.FindDf("PUBLIC")->FindDf("QENCARDMOD"), nullptr);
    // Byte 3 is the counter, which stands at 1 after this first change in the new file. Of the old
    // folder's files 0x4001 comes back, while 0x4003 does not.
    EXPECT_EQ(ToHex(FileOf(card, "QENCARDMOD", 0x4001).data), "00 06 00 01 00 00 00 00");
    EXPECT_EQ(card.Find("QENCARDMOD", 0x4003), nullptr);
    EXPECT_EQ(FileOf(card, "QENCARDMOD", 0xDDDD).data.at(30), 0xFF) << "a fourth directory entry";
}

TEST(Control2OnEveryCard, UnblocksSetsAndRemembersThePinAndHidesItWhereTheCardAsks) {
    for (const Profile profile : kAllProfiles) {
        const sim::Card start = AdministeredCard(profile);
        for (const auto order : {&AdminTool::InitUserPin, &AdminTool::UnblockUserPin}) {
            SCOPED_TRACE(static_cast<int>(profile));
            // A fresh card for each order, because the first one puts kNewPin into the history and
            // the second would then be refused.
            ToolRig rig{start};
            FileOf(rig.card, {}, kUserPinKey).key.triesLeft = 0;
            EXPECT_EQ((rig.tool.*order)(kOfficerPin, kNewPin), kOk);
            // Asked before the login below, whose own commands could carry the PIN. On the
            // Protected and Secure profiles the PIN must not appear in plain in any command.
            EXPECT_EQ(WasSent(rig.card, kNewPin),
                      profile != Profile::Protected && profile != Profile::Secure);
            // The same PIN again is refused, which shows that the first call entered it in the
            // history. The login that follows shows that the blocked PIN works again and that the
            // refusal did it no harm.
            EXPECT_EQ((rig.tool.*order)(kOfficerPin, kNewPin), ckePinInvalid::kCode);
            EXPECT_CK(rig.host.Login(CKU_USER, kNewPin), ckeOK);
        }
    }
}

TEST_F(Control2, ACapabilityItemTooShortForAHeadAsksForNoProtection) {
    // Counted from its end, the head would start before the item and find the protected path's bits there.
    for (const char* item : {"91 06 22 22 22 22 22 22", "91 07 22 22 22 22 22 22 22"}) {
        card.State().storage.systemObjects[0x0118] = Hex(item);
        card.ClearLog();
        // The fifth character of the item is its length digit, which gives "Pin-for-6" and
        // "Pin-for-7". Two different PINs are needed, since the history would refuse the same one
        // in the second round.
        const std::string pin = std::string{"Pin-for-"} + item[4];
        EXPECT_EQ(tool.InitUserPin(kOfficerPin, pin), kOk);
        EXPECT_TRUE(WasSent(card, pin));
    }
}

TEST(Control2OnEveryCard, MissingCredentialsAreCreatedAsInitialisationMakesThem) {
    // In UserKeyType, 1 stands for a PIN alone and 4 for a PIN together with fingerprints. On a
    // card without a fingerprint key, removing it below does nothing.
    const std::pair<Profile, u32> cases[] = {
        {Profile::Standard, 1}, {Profile::Secure, 1}, {Profile::Biometric, 4}};
    for (const auto& [profile, keyType] : cases) {
        SCOPED_TRACE(static_cast<int>(profile));
        // Kept apart from the rig's card as the pattern to compare with: what the call makes must
        // match what initialisation made here.
        sim::Card original = AdministeredCard(profile, {{"UserKeyType", keyType}, {"UserMaxUnblock", 3}});
        ToolRig rig{original};
        RemoveFile(rig.card, {}, kUserPinKey);
        RemoveFile(rig.card, {}, kFingerKey);

        // Unblocking does not create a missing PIN. It must fail and leave the creation to
        // InitUserPin, which is asked next.
        EXPECT_EQ(rig.tool.UnblockUserPin(kOfficerPin, kNewPin), ckeDeviceError::kCode);
        ASSERT_EQ(rig.tool.InitUserPin(kOfficerPin, kNewPin), kOk);
        const sim::File& pin = FileOf(rig.card, {}, kUserPinKey);
        EXPECT_EQ(pin.key.tryLimit, kTries);
        EXPECT_EQ(pin.key.unblockLimit, 3);
        EXPECT_EQ(pin.lifeCycle, sim::LifeCycle::Operational);
        EXPECT_TRUE(pin.rules == FileOf(original, {}, kUserPinKey).rules);
        if (keyType == 1) {
            EXPECT_EQ(rig.card.Find({}, kFingerKey), nullptr);
        } else {
            EXPECT_TRUE(FileOf(rig.card, {}, kFingerKey) == FileOf(original, {}, kFingerKey));
        }
        EXPECT_CK(rig.host.Login(CKU_USER, kNewPin), ckeOK);
    }
}

// A fingerprint-only user gets no PIN object; a user who needs both gets both keys. Each key counts the
// tries and unblocks that the card's policy gives it, and the new PIN goes into the history.
TEST(Control2OnEveryCard, MissingCredentialsFollowTheAuthenticationMode) {
    for (const u32 keyType : {3u, 5u}) {
        SCOPED_TRACE(keyType);
        // The limits differ, 3 for the PIN and 5 for the fingerprints, so that a mix-up of the two
        // would show.
        ToolRig rig{AdministeredCard(
            Profile::Biometric, {{"UserKeyType", keyType}, {"UserMaxUnblock", 3}, {"MaxUnblockBio", 5}})};
        RemoveFile(rig.card, {}, kUserPinKey);
        RemoveFile(rig.card, {}, kFingerKey);

        ASSERT_EQ(rig.tool.InitUserPin(kOfficerPin, kNewPin), kOk);
        const sim::Key& fingers = KeyOf(rig.card, kFingerKey);
        EXPECT_EQ(std::tuple(fingers.tryLimit, fingers.unblockLimit, fingers.fingers.size()),
                  std::tuple(kTries, u8{5}, 0u));
        // With 3 there is no PIN object at all, yet the history below must hold the hash of the
        // PIN in both rounds.
        if (keyType == 3) {
            EXPECT_EQ(rig.card.Find({}, kUserPinKey), nullptr);
        } else {
            const sim::Key& pin = KeyOf(rig.card, kUserPinKey);
            EXPECT_EQ(std::tuple(pin.tryLimit, pin.unblockLimit, TextOf(pin.secret)),
                      std::tuple(kTries, u8{3}, std::string{kNewPin}));
            EXPECT_FALSE(FileOf(rig.card, {}, kUserPinKey).rules.empty());
        }
        // The SHA-1 of kNewPin.
        EXPECT_EQ(FileOf(rig.card, "QENPKCS", 0xB000).records.front(),
                  Hex("17360971106febff06553be00926a05286785af5"));
    }
}

// An issuer's fingerprint key, with the fingers enrolled in it, survives the making of a new user PIN.
TEST(Control2OnEveryCard, AMissingPinIsMadeWithoutTouchingTheFingers) {
    for (const bool issued : {true, false}) {
        SCOPED_TRACE(issued);
        ToolRig rig{InitialisedCard({.profile = Profile::Biometric,
                                     .policy = {{"UserKeyType", 4}, {"AdminIsChalRes", 1}},
                                     .fingers = {2}})};
        if (issued) {
            // File 0x1100 of a pre-issued card is the issuer's mark; copying it over is enough to
            // make the fingerprint key count as issued.
            sim::Card issuers = BlankCard(Profile::PreIssued);
            rig.card.Mf().children.push_back(FileOf(issuers, {}, 0x1100));
        }
        // The PIN goes but the fingerprint key stays, with its enrolled finger. The copy taken
        // next shows whether the call touches it.
        RemoveFile(rig.card, {}, kUserPinKey);
        const sim::File fingers = FileOf(rig.card, {}, kFingerKey);

        // Without the issuer's mark the fingerprint key is made anew, which the card refuses.
        EXPECT_EQ(rig.tool.InitUserPin(kOfficerPin, kNewPin) == kOk, issued);
        EXPECT_TRUE(FileOf(rig.card, {}, kFingerKey) == fingers);
        // The call that fails over the fingerprint key must not leave a new PIN behind.
        EXPECT_EQ(rig.card.Find({}, kUserPinKey) != nullptr, issued);
        if (issued) {
            EXPECT_EQ(PinOf(rig.card), kNewPin);
        }
    }
}

// Unblocking is for the PIN alone: a blocked fingerprint key and the token's record stay as they are, where
// initialising the PIN marks it initialised and no longer to be changed.
TEST(Control2OnEveryCard, OnlyInitialisingMarksThePinAndNeitherUnblocksTheFingers) {
    const sim::Card start = AdministeredCard(Profile::Biometric, {{"UserKeyType", 4}});
    for (const auto order : {&AdminTool::UnblockUserPin, &AdminTool::InitUserPin}) {
        const bool initialises = order == &AdminTool::InitUserPin;
        SCOPED_TRACE(initialises);
        ToolRig rig{start};
        Block(rig.card, kUserPinKey);
        Block(rig.card, kFingerKey);
        const sim::File fingers = FileOf(rig.card, {}, kFingerKey);
        sim::File& record = FileOf(rig.card, "QENPKCS", 0xC000);
        // The flags are a little-endian number at offset 96.
        constexpr u8 kInitialisedBit = CKF_USER_PIN_INITIALIZED;
        // The flag is 0x80000, so it lies in the third byte of the number: 0x80000 >> 16 is 8, in
        // the byte at 96 + 2 = 98. The other flag is 8 and fits the byte at 96.
        constexpr u8 kToBeChangedBit = CKF_USER_PIN_TO_BE_CHANGED >> 16;
        // Both flags are set to the opposite of what initialising leaves. A call that does nothing
        // to the record can then be told from one that writes it.
        record.data.at(96) &= static_cast<u8>(~kInitialisedBit);
        record.data.at(98) |= kToBeChangedBit;
        const Bytes before = record.data;

        ASSERT_EQ((rig.tool.*order)(kOfficerPin, kNewPin), kOk);
        EXPECT_EQ(PinOf(rig.card), kNewPin);
        EXPECT_TRUE(FileOf(rig.card, {}, kFingerKey) == fingers);
        // The whole record is compared, so a change to any byte besides the two flags fails the
        // test too.
        Bytes expected = before;
        if (initialises) {
            expected.at(96) |= kInitialisedBit;
            expected.at(98) &= static_cast<u8>(~kToBeChangedBit);
        }
        EXPECT_EQ(FileOf(rig.card, "QENPKCS", 0xC000).data, expected);
    }
}

// Turns an error code into an exception, by which the sweep can tell a failed run from a good one.
// The rigs of a sweep have no tool of their own, so one is made for each run.
void InitUserPinByTool(Rig& rig) {
    if (AdminTool{VALCORA_LIBRARY_FILE, rig.reader.Name()}.InitUserPin(kOfficerPin, kNewPin) != kOk) {
        throw ckeFunctionFailed{};
    }
}

// A second call would find such a PIN, change it and report success, and anybody could change it again.
TEST(Control2Faults, NoPinIsLeftWithoutItsRulesAndNoneIsLost) {
    for (const auto& kind : {std::pair{Profile::Secure, 1u}, std::pair{Profile::Biometric, 4u}}) {
        // The complete card serves twice: as the pattern for the rules of a new PIN, and as the
        // start of the second sweep, where a PIN exists and must survive.
        sim::Card complete = AdministeredCard(kind.first, {{"UserKeyType", kind.second}});
        sim::Card withoutUser = complete;
        RemoveFile(withoutUser, {}, kUserPinKey);
        RemoveFile(withoutUser, {}, kFingerKey);
        // Runs after the fault and calls again with another PIN, since the history may already
        // hold the first. If the faulted call had left a PIN without rules, this one would merely
        // change it, and the comparison of the rules would show it.
        const auto repeat = [&](Rig& rig, const std::string&) {
            EXPECT_EQ(
                AdminTool(VALCORA_LIBRARY_FILE, rig.reader.Name()).InitUserPin(kOfficerPin, "second-go"),
                kOk);
            EXPECT_TRUE(FileOf(rig.card, {}, kUserPinKey).rules == FileOf(complete, {}, kUserPinKey).rules);
            const sim::File* fingers = rig.card.Find({}, kFingerKey);
            // The fingerprint key may be missing, as it is where the user has a PIN alone, but one
            // that exists must have its rules.
            EXPECT_TRUE(fingers == nullptr || !fingers->rules.empty());
        };
        // The lower bound keeps the test from passing on a sweep that ended after a few positions.
        EXPECT_GT(SweepFaults(withoutUser, sim::Fault::FailAfter(),
                              {.operation = InitUserPinByTool, .check = repeat}),
                  30u);

        // Whatever step fails, a card that had a PIN must still have one: a replacement must not
        // begin by throwing the old one away.
        const auto keepsPin = [](Rig& rig, const std::string&) {
            EXPECT_NE(rig.card.Find({}, kUserPinKey), nullptr);
        };
        EXPECT_GT(SweepFaults(complete, sim::Fault::FailBefore(),
                              {.operation = InitUserPinByTool, .check = keepsPin}),
                  20u);
    }
}

// 3F 00 is the number of the master file, and the 00 00 02 before it is its length in the extended
// form.
const Bytes kSelectMf = Hex("00 A4 00 0C 00 00 02 3F 00");

// The place among the SELECT MF commands of a run without faults of the one that comes right before `next`.
std::size_t PlaceOfSelectMfBefore(const std::vector<sim::LogEntry>& log, const Bytes& next) {
    // Counts from zero, which is just what InjectFault takes as the number of matches to skip.
    // With SELECT MF at entries 0, 5 and 9 and `next` at entry 10, the result is 2, and the fault
    // strikes the third.
    std::size_t place = 0;
    // The bound i + 1 keeps the look at the following entry inside the log and also holds for an
    // empty one.
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        if (log[i].command == kSelectMf) {
            if (sim::StartsWith(next)(log[i + 1].command)) {
                return place;
            }
            ++place;
        }
    }
    throw std::logic_error{"no such command"};
}

// A new user key lies open to anybody until the master file is activated: the card does not enforce the
// rules of a key that is still in its creation state. Only the activation decides that. A card whose issuer's
// mark cannot be looked for is one without issued keys, and gets its fingerprint key.
TEST(Control2Faults, NewUserKeysAreActivatedOrTheCallFails) {
    const Bytes activate = Hex("00 44 00 00");
    const Bytes selectMarkOfIssuer = Hex("00 A4 02 0C 00 00 02 11 00");
    for (const auto& [profile, keyType] :
         {std::pair{Profile::Standard, 1u}, std::pair{Profile::Biometric, 3u},
          std::pair{Profile::Biometric, 4u}}) {
        // 3 is the mode without a PIN and 1 the one without fingerprints; 4 needs both keys.
        const bool usesPin = keyType != 3;
        const bool usesFingers = keyType != 1;
        sim::Card start = AdministeredCard(profile, {{"UserKeyType", keyType}});
        RemoveFile(start, {}, kUserPinKey);
        RemoveFile(start, {}, kFingerKey);
        ToolRig clean{start};
        // The places are counted from the start of the call, as in the faulted runs, where the
        // fault is set once the rig stands.
        clean.card.ClearLog();
        ASSERT_EQ(clean.tool.InitUserPin(kOfficerPin, kNewPin), kOk);

        struct Case {
            const char* name;
            sim::Card::CommandFilter command;
            std::size_t skip;
            CK_RV outcome;
        };
        // When the selection fails, the activation works on the file that is current, the key made
        // last. With a single key that is enough and the call succeeds; with two, the first would
        // stay open, so the call must fail.
        std::vector<Case> cases = {
            {"activation", sim::StartsWith(activate), 0, ckeDeviceError::kCode},
            // Activating the current file then reaches only the key made last.
            {"selection before the activation", sim::StartsWith(kSelectMf),
             PlaceOfSelectMfBefore(clean.card.Log(), activate),
             usesPin && usesFingers ? ckeDeviceError::kCode : kOk},
        };
        if (usesFingers) {
            cases.push_back({"selection before the look for the issuer's mark", sim::StartsWith(kSelectMf),
                             PlaceOfSelectMfBefore(clean.card.Log(), selectMarkOfIssuer), kOk});
        }
        for (const Case& refused : cases) {
            SCOPED_TRACE(std::to_string(keyType) + ", refused " + refused.name);
            ToolRig rig{start};
            rig.card.InjectFault(refused.command, sim::Fault::Status(0x6985), refused.skip);
            EXPECT_EQ(rig.tool.InitUserPin(kOfficerPin, kNewPin), refused.outcome);
            // Without this a fault that never struck, for instance because of a wrong place, would
            // pass for a success.
            EXPECT_FALSE(rig.card.FaultPending());
            // A failed call must take back the keys it made, so a key is expected only where it is
            // needed and the call succeeded. A key that is there has to be activated.
            const bool made = refused.outcome == kOk;
            for (const auto& [key, needed] :
                 {std::pair{kUserPinKey, usesPin}, std::pair{kFingerKey, usesFingers}}) {
                const sim::File* file = rig.card.Find({}, key);
                EXPECT_EQ(file != nullptr, needed && made) << key;
                EXPECT_TRUE(file == nullptr || file->lifeCycle == sim::LifeCycle::Operational) << key;
            }
            ExpectAtRest(rig);
            // A fingerprint key without the issuer's mark is made anew, which the card refuses once it has
            // one.
            if (usesPin || !made) {
                // With a PIN the retry is a change or a new start, and both work. For fingerprints
                // alone it is tried only where the first call failed and so left no key. The PIN
                // differs from the first one because of the history.
                EXPECT_EQ(rig.tool.InitUserPin(kOfficerPin, "second-go"), kOk);
            }
            if (usesPin) {
                EXPECT_CK(rig.host.Login(CKU_USER, "second-go"), ckeOK);
            }
        }
    }
}

// The counter moves before the credential, which the card may take though the reply or a later step is lost:
// a login that keeps the old credential then learns of the change and ends at no cost of a try.
TEST(Control2Faults, ALoggedInTokenNeverLocksTheNewPin) {
    constexpr const char* kNewOfficerKey = "three-keys-in-24-letters";
    // `keptPin` is the credential that the open login goes on using after the tool has changed
    // `key` to `newCredential`. The last member picks the tool's method, so the three changes
    // share one sweep.
    struct Case {
        const char* name;
        CK_USER_TYPE loggedIn;
        const char* keptPin;
        u16 key;
        const char* newCredential;
        CK_RV (AdminTool::*change)(std::string_view, std::string_view) const;
    };
    const Case cases[] = {
        {"initialise the user PIN", CKU_USER, kUserPin, kUserPinKey, kNewPin, &AdminTool::InitUserPin},
        {"unblock the user PIN", CKU_USER, kUserPin, kUserPinKey, kNewPin, &AdminTool::UnblockUserPin},
        {"change the officer's key", CKU_SO, kOfficerPin, kOfficerKey, kNewOfficerKey,
         &AdminTool::ChangeOfficerKey},
    };
    for (const Profile profile : {Profile::Standard, Profile::Secure}) {
        sim::Card start = AdministeredCard(profile);
        const u8 counter = PinChangeCounterOf(start);
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string{test.name} + ", profile " + std::to_string(static_cast<int>(profile)));
            const int tries = start.TriesLeft(test.key);
            // The login comes first, so that it holds the old credential when the tool changes it
            // behind its back.
            const Sweep sweep{.prepare = [&](Rig& rig) { rig.host.Login(test.loggedIn, test.keptPin); },
                              .operation =
                                  [&](Rig& rig) {
                                      const AdminTool tool{VALCORA_LIBRARY_FILE, rig.reader.Name()};
                                      if ((tool.*test.change)(kOfficerPin, test.newCredential) != kOk) {
                                          throw ckeFunctionFailed{};
                                      }
                                  },
                              .check =
                                  [&](Rig& rig, const std::string& outcome) {
                                      // Compared with the card from before the sweep, because the
                                      // outcome alone does not tell: a call can fail after the
                                      // card has taken the new credential.
                                      const bool changed =
                                          PinOf(rig.card, test.key) != PinOf(start, test.key);
                                      const bool counterMoved = PinChangeCounterOf(rig.card) != counter;
                                      // Success requires both the change and the moved counter.
                                      // After a failure three states are allowed: nothing
                                      // happened, the counter alone moved, or both did. A change
                                      // without the counter is the one that would let the old
                                      // login use up the new credential's tries.
                                      EXPECT_TRUE(outcome != "ckeOK" || (changed && counterMoved));
                                      EXPECT_TRUE(!changed || counterMoved);
                                      // A counter moved without the change ends the login all the same, at no
                                      // cost.
                                      for (int use = 0; use < kTries; ++use) {
                                          // As many uses as the user's PIN has tries: if each one
                                          // presented the old PIN, they would lock the new one.
                                          // Each use must fail if the counter moved and work if it
                                          // did not.
                                          EXPECT_EQ(OutcomeOf([&] { rig.host.GenerateRandom(1); }) != "ckeOK",
                                                    counterMoved);
                                      }
                                      // The failed uses must not have cost a try, so the number
                                      // left is the one from before the change.
                                      EXPECT_EQ(rig.card.TriesLeft(test.key), tries);
                                  }};
            EXPECT_GT(SweepFaults(start, sim::Fault::FailAfter(), sweep), 20u);
        }
    }
}

}  // namespace
}  // namespace valcora::test
