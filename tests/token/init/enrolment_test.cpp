/*
 * Runs the officer's enrolment of a user's fingers against a simulated card, with scripted
 * biometric and PIN prompt plug-ins. A test typically builds an officer's rig on a card, loads the
 * plug-ins and queues prompt answers, which the run consumes in order: a PIN where one is due,
 * then a capture and its checks for each finger. Afterwards it looks at the fingers, tries and
 * flags on the card and at what the plug-ins were handed. Runs that must leave the card alone are
 * compared with a snapshot of it, and virtual channel runs with the reader's earlier connection
 * count.
 */
#include "sim/plugins/biometric/biometric.h"
#include "sim/plugins/channel/channel.h"
#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/support/between_tests.h"
#include "tests/token/support/card_views.h"

namespace valcora::test {
namespace {

using Calls = std::vector<std::string>;

// Its effect depends on where it falls in the queue. On a capture dialog it ends the run, which is
// a success only if a finger has already passed; on a check it gives up just that finger.
const sim::Answer kCancel{.status = DialogStatus::Cancelled};

// The user starts without a PIN, so in modes 4 and 5 the prompt asks for one before the first
// finger, unless the stored flags say that a PIN is set. The 3 attempts come back as the finger
// key's tries, and 70 and 1234 must reach the prompt's data unchanged.
sim::Card FingerCard(u32 mode, u32 maxFingers) {
    return InitialisedCard({.profile = sim::Profile::Biometric,
                            .policy = {{"UserKeyType", mode},
                                       {"UserMaxAttempts", 3},
                                       {"MaxBioFingers", maxFingers},
                                       {"ImageQuality", 70},
                                       {"EnrollmentPurpose", 1234}},
                            .userPin = ""});
}

// As if enrolled earlier, without loading a plug-in.
sim::Card WithOldFinger(sim::Card card) {
    KeyOf(card, kFingerKey).fingers[9] = {Hex("0102"), Hex("0304")};
    // Without this flag the token would count its user as not initialised, and a run in mode 4
    // would open with a PIN dialog that these tests have no answer for.
    FileOf(card, "QENPKCS", 0xC000).data.at(96) |= CKF_USER_PIN_INITIALIZED;
    return card;
}

TEST(Enrolment, GivesANewUserWhatTheModeCallsFor) {
    for (const u32 mode : {3u, 4u, 5u}) {
        SCOPED_TRACE(mode);
        OfficerRig rig{FingerCard(mode, 2)};
        sim::LoadBiometric();
        sim::PromptScript& prompt = sim::LoadPinPrompt();
        // Each finger is captured and then checked; the first check of finger 7 is given up.
        prompt.answers = {{.finger = 2},         {}, {.finger = 7}, kCancel, {.finger = 6},
                          {.wrongFinger = true}, {}};
        // Mode 3 has no PIN. In the others its dialog comes before any finger, hence the front of
        // the queue.
        if (mode != 3) {
            prompt.answers.push_front({.pin = kUserPin});
        }
        rig.host.InitPin(nullptr);

        EXPECT_TRUE(prompt.answers.empty());
        EXPECT_EQ(FingersOf(rig.card), (Bytes{2, 6}));
        const qenData& last = prompt.pinDialogs.back();
        // One byte for each of ten fingers, counted from 0. By the last dialog only finger 2 had
        // passed its check, so finger 7, captured but given up, must not be marked.
        EXPECT_EQ(ToHex(last.fingers), "00 00 01 00 00 00 00 00 00 00");
        EXPECT_EQ(std::tuple(last.mode, last.maxFingers, last.imageQuality, last.enrollmentPurpose),
                  std::tuple(VerificationMethod::Finger, 2u, 70u, 1234u));
        ExpectAtRest(rig);

        rig.host.Logout();
        // Mode 5 wants the PIN and the finger together, while in mode 4 the finger alone will do
        // although a PIN is set. Finger 6 is the one that passed only on its second check.
        prompt.answers = {{.pin = mode == 5 ? kUserPin : "", .finger = 6}};
        rig.host.LoginByDialog(CKU_USER);
        EXPECT_CK(UseLogin(rig.host), ckeOK);
    }
}

TEST(Enrolment, ReplacesTheOldFingersAndMayStopShortOfTheMaximum) {
    OfficerRig rig{WithOldFinger(FingerCard(4, 3))};
    FileOf(rig.card, "PUBLIC", 0xEEED).objects[0x2D0] = {9};
    const std::string pin = PinOf(rig.card);
    sim::LoadBiometric();
    // Finger 1 is captured and passes, then the second capture is cancelled. One of three possible
    // fingers is enough for success, and old finger 9 is gone.
    sim::LoadPinPrompt().answers = {{.finger = 1}, {}, kCancel};
    rig.host.InitPin(nullptr);

    EXPECT_EQ(FingersOf(rig.card), Bytes{1});
    EXPECT_EQ(FileOf(rig.card, "PUBLIC", 0xEEED).objects[0x2D0], Bytes{100});
    // New fingers count as a change of the user's credentials, so the counter moves although the
    // PIN stays as it was.
    EXPECT_EQ(PinChangeCounterOf(rig.card), 2);
    EXPECT_EQ(PinOf(rig.card), pin);
    ExpectAtRest(rig);
}

TEST(Enrolment, IsNoSuccessWhileNoFingerHasPassedItsCheck) {
    OfficerRig rig{FingerCard(3, 1)};
    sim::LoadBiometric();
    const sim::Answer wrong{.wrongFinger = true};
    // Three wrong checks are as many as the finger key's limit allows. The run must still end with
    // no finger stored and all 3 tries back, so that a later enrolment is not met by a blocked
    // key.
    sim::LoadPinPrompt().answers = {{.finger = 1}, wrong, wrong, wrong, kCancel};
    EXPECT_CK(rig.host.InitPin(nullptr), ckeFunctionCancelled);
    EXPECT_EQ(FingersOf(rig.card), Bytes{});
    EXPECT_EQ(rig.card.TriesLeft(kFingerKey), 3);
    ExpectAtRest(rig);
}

TEST(Enrolment, TheCardsRefusalIsADeviceError) {
    OfficerRig rig{FingerCard(3, 1)};
    sim::LoadBiometric().statusWords = {0x6300};
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    prompt.answers = {{.finger = 1}};
    EXPECT_CK(rig.host.InitPin(nullptr), ckeDeviceError);
    // One dialog and then the cleanup: the refusal ends the run at once, with no check and no
    // request for another finger.
    EXPECT_EQ(prompt.calls, (Calls{"qenInitPIN", "qenInitCleanup"}));
    EXPECT_EQ(StoredFlagsOf(rig.card) & CKF_USER_PIN_INITIALIZED, 0u);
    ExpectAtRest(rig);
}

TEST(Enrolment, ThatCannotStartKeepsTheOldFingers) {
    // The first call counts on the PIN prompt not being loaded, and the third on the biometric
    // library being absent. Other tests in the same process would have loaded both.
    IN_A_PROCESS_OF_ITS_OWN();
    OfficerRig rig{WithOldFinger(FingerCard(4, 1))};
    const sim::File before = rig.card.Mf();
    EXPECT_CK(rig.host.InitPin(nullptr), ckeFunctionFailed) << "without the PIN prompt";

    // The cancellation serves the first call below. The second call gets finger 1 chosen and only
    // then fails for want of the biometric library.
    sim::LoadPinPrompt().answers = {kCancel, {.finger = 1}};
    EXPECT_CK(rig.host.InitPin(nullptr), ckeFunctionCancelled);
    EXPECT_CK(rig.host.InitPin(nullptr), ckeDeviceError) << "without the biometric library";

    sim::LoadBiometric();
    // The dialog reports success, but the hook has cleared the choice, so the run has no finger to
    // capture and must stop before the old one is erased.
    sim::LoadPinPrompt().answers = {{.afterPinDialog = [](qenData& data) { SecureWipe(data.fingers); }}};
    EXPECT_CK(rig.host.InitPin(nullptr), ckeDeviceError) << "without a chosen finger";
    EXPECT_EQ(rig.card.Mf(), before);
    ExpectAtRest(rig);
}

TEST(Enrolment, UnblockingNeverTouchesTheFingers) {
    OfficerRig rig{WithOldFinger(FingerCard(4, 1))};
    const sim::File before = rig.card.Mf();
    const sim::BiometricScript& sensor = sim::LoadBiometric();
    const sim::PromptScript& prompt = sim::LoadPinPrompt();
    EXPECT_CK(rig.host.Files().InitPINWithMethodEx(nullptr, 0, 4, 1), ckeOK);
    EXPECT_EQ(rig.card.Mf(), before);

    // Three requests that lift a block without enrolling: no PIN at all while the finger key is
    // blocked, unblocking alone, and a given PIN without force.
    const std::function<void(IFileSystem&)> calls[] = {
        [](IFileSystem& files) { files.InitPIN(nullptr, 0); },
        [](IFileSystem& files) { files.InitPINWithMethodEx(nullptr, 0, 3, 1); },
        [](IFileSystem& files) { files.InitPINWithMethodEx(sim::Pin{kNewPin}.data, 9, 4, 0); },
    };
    for (const auto& call : calls) {
        Block(rig.card, kFingerKey);
        EXPECT_CK(call(rig.host.Files()), ckeOK);
        EXPECT_EQ(rig.card.TriesLeft(kFingerKey), 3);
        EXPECT_EQ(FingersOf(rig.card), Bytes{9});
    }
    EXPECT_TRUE(prompt.pinDialogs.empty());
    EXPECT_TRUE(sensor.calls.empty());
    ExpectAtRest(rig);
}

TEST(Enrolment, IsForcedBesideAGivenPin) {
    OfficerRig rig{WithOldFinger(FingerCard(5, 1))};
    Block(rig.card, kFingerKey);
    sim::LoadBiometric();
    sim::LoadPinPrompt().answers = {{.finger = 4}, {}};
    // Unlike the given PIN in the test above, this form forces enrolment. The blocked key is
    // therefore not merely unblocked: finger 9 gives way to finger 4, and no PIN dialog is shown.
    rig.host.Files().InitPINWithMethod(sim::Pin{kNewPin}.data, 9, 2);
    EXPECT_EQ(PinOf(rig.card), kNewPin);
    EXPECT_EQ(FingersOf(rig.card), Bytes{4});
}

TEST(Enrolment, GoesOverTheVirtualChannelInARemoteSession) {
    IN_A_PROCESS_OF_ITS_OWN();
    auto& channel = sim::LoadChannel();
    channel.mode = sim::kChannelModeByPermission;
    OfficerRig rig{FingerCard(3, 1)};
    const auto connections = rig.reader.ConnectionCount();
    sim::BiometricScript& sensor = sim::LoadBiometric();
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    // The sensor refuses the first run's capture. The second run on the same rig then shows that a
    // failure over the channel does not stand in the way of a retry.
    sensor.statusWords = {0x6300};
    prompt.answers = {{.finger = 1}, {.finger = 2}, {}};

    EXPECT_CK(rig.host.InitPin(nullptr), ckeDeviceError);
    EXPECT_EQ(rig.reader.ConnectionCount(), connections);
    rig.host.InitPin(nullptr);

    EXPECT_EQ(FingersOf(rig.card), Bytes{2});
    EXPECT_GT(channel.transmit.calls, 0);
    const u64 ownHandle = prompt.pinDialogs.at(0).hCard;
    // Entry 0 is the refused capture, entry 1 the capture of finger 2 and entry 2 its check. Only
    // the check may carry the handle that the prompt was given.
    EXPECT_NE(sensor.fingers.at(1).cardHandle, ownHandle);
    EXPECT_EQ(sensor.fingers.at(2).cardHandle, ownHandle) << "the check uses the token's own again";
    EXPECT_EQ(rig.reader.ConnectionCount(), connections);
    ExpectAtRest(rig);
}

TEST(Enrolment, AVirtualChannelThatDoesNotConnectLeavesTheTokenItsOwnTalker) {
    IN_A_PROCESS_OF_ITS_OWN();
    auto& channel = sim::LoadChannel();
    channel.mode = sim::kChannelModeByPermission;
    OfficerRig rig{FingerCard(3, 1)};
    const auto connections = rig.reader.ConnectionCount();
    const sim::BiometricScript& sensor = sim::LoadBiometric();
    sim::LoadPinPrompt().answers = {{.finger = 1}};
    // Set once the rig is up, so the officer is already logged in and the refusal meets the
    // connection that enrolment asks for.
    channel.connect.refusal = 0x8010000B;

    EXPECT_CK(rig.host.InitPin(nullptr), ckeFunctionFailed);
    EXPECT_TRUE(sensor.calls.empty());
    EXPECT_EQ(rig.reader.ConnectionCount(), connections);
    EXPECT_CK(UseLogin(rig.host), ckeOK);
    ExpectAtRest(rig);
}

}  // namespace
}  // namespace valcora::test
