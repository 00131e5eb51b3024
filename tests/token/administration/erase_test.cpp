// Taking the token off the card.
#include <algorithm>
#include <set>

#include "tests/support/hex.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/samples.h"
#include "tests/token/support/sweep.h"
#include "token/cache/shared_memory.h"

namespace valcora::test {
namespace {

using sim::Profile;

sim::Card FilledCard(const CardRecipe& recipe = {}) {
    Rig rig{InitialisedCard(recipe)};
    rig.host.Login(CKU_USER, kUserPin);
    rig.host.Create(SampleCertificate());
    rig.host.Create(SamplePrivateKey());
    return Snapshot(rig.card);
}

void VerifyOfficer(sim::Host& host) {
    const sim::Pin pin{kOfficerPin};
    host.Files().VerifySOPin(pin.data, pin.length);
}

u32 ObjectChangeCounter(sim::Host& host) {
    u32 counter = 0;
    host.Files().GetObjectChangeCounter(&counter);
    return counter;
}

std::string MasterFileEntries(const sim::Card& card) {
    std::set<u16> ids;
    for (const sim::File& file : card.Mf().children) {
        ids.insert(file.id);
    }
    ByteWriter list;
    for (const u16 id : ids) {
        list.U16(id);
    }
    return ToHex(list.View());
}

TEST(Erase, ARefusalLeavesObjectsAndPinsAsTheyWere) {
    Rig rig{FilledCard()};
    EXPECT_CK(rig.host.Files().RemoveCardApplication(), ckeTokenWriteProtected);
    ASSERT_TRUE(rig.host.Reconnect());
    rig.host.Login(CKU_USER, kUserPin);
    EXPECT_CK(rig.host.Files().RemoveCardApplication(), ckeTokenWriteProtected);
    ExpectAtRest(rig);

    ASSERT_TRUE(rig.host.Reconnect());
    EXPECT_EQ(PinOf(rig.card, kOfficerKey), kOfficerPin);
    rig.host.Login(CKU_USER, kUserPin);
    EXPECT_EQ(rig.host.Labels(), (std::vector<std::string>{"certificate", "private key"}));
    const sim::ObjectHandle key = rig.host.Find(object_kind::kPrivateKey, "private key");
    EXPECT_TRUE(sim::IsSignatureOf("kept", rig.host.Sign(key, sim::Sha256DigestInfo("kept")),
                                   rig.host.Get(key, CKA_MODULUS)));
}

TEST(Erase, TheOfficerRemovesEverythingAndTheNextTokenContinuesTheCounter) {
    for (const Profile profile : {Profile::Standard, Profile::Secure, Profile::Old}) {
        SCOPED_TRACE(static_cast<int>(profile));
        Rig rig{FilledCard({.profile = profile})};
        rig.host.List();
        // As another machine would: past the copies that this one holds.
        sim::Bytes& counters = FileOf(rig.card, "QENCARDMOD", 0x4001).data;
        counters.resize(4);
        counters.insert(counters.end(), {0x34, 0x12, 0x78, 0x56});
        const u8 pins = PinChangeCounterOf(rig.card);

        VerifyOfficer(rig.host);
        rig.host.Files().RemoveCardApplication();
        // The ticket key too: once the officer's key is gone, nothing else could delete it.
        EXPECT_EQ(MasterFileEntries(rig.card), "00 01 00 1E 10 00 10 01 10 02");
        EXPECT_EQ(ToHex(FileOf(rig.card, {}, 0x1001).data), "34 12 78 56");
        EXPECT_EQ(FileOf(rig.card, {}, 0x1002).data, Bytes{static_cast<u8>(pins + 1)});
        EXPECT_FALSE(rig.host.Token().IsTokenReady());
        const CK_TOKEN_INFO info = rig.host.TokenInfo();
        EXPECT_EQ(info.flags, 0x00080005u);
        EXPECT_EQ(ToHex(info.label), ToHex(Bytes(32, 0)));
        EXPECT_EQ(ToHex(info.serialNumber), ToHex(ViewOf("5643000000000001")));

        rig.host.InitToken("Next-Officer");
        EXPECT_EQ(ObjectChangeCounter(rig.host), 0x56791235u);
        EXPECT_EQ(PinChangeCounterOf(rig.card), static_cast<u8>(pins + 2));
        EXPECT_TRUE(rig.host.Labels().empty());
        ExpectAtRest(rig);
    }
}

TEST(Erase, EndsEveryLoginAndEveryCopy) {
    Rig rig{FilledCard()};
    sim::Host user = rig.NewHost();
    user.Login(CKU_USER, kUserPin);
    const sim::SessionHandle session = rig.host.OpenSession();
    rig.host.Login(CKU_SO, kOfficerPin);
    const CFSValcoraSharedMemory shared{rig.reader.Name().c_str()};
    for (AdminFileSharedState& slot : shared.Image().slots) {
        slot.valid = 1;
    }

    rig.host.Files().RemoveCardApplication();
    ExpectAtRest(rig);
    EXPECT_EQ(rig.host.WhoIsLoggedIn(), LoginState::Nobody);
    EXPECT_EQ(rig.host.SessionInfo(session).state, CKS_RW_PUBLIC_SESSION);
    char text[144];
    u32 length = sizeof text;
    rig.host.Files().GetCachedCredentials(reinterpret_cast<u8*>(text), &length);
    EXPECT_STREQ(text, "FF000000000000000000");

    for (const AdminFileSharedState& slot : shared.Image().slots) {
        EXPECT_EQ(slot.valid, 0);
    }
    EXPECT_EQ(shared.Image().objectChangeCounterValid, 0);
    EXPECT_EQ(shared.Image().pinChangeCounterValid, 0);
    // The counter folder went with the application, and with it the login: the host is to log in again.
    EXPECT_CK(user.List(), ckeQenPinHasChanged);
}

TEST(Erase, LeavesAnotherMakersCardAlone) {
    Rig rig{FilledCard({.policy = {{"AllowCardWipe", 1}}})};
    const sim::File before = rig.card.Mf();
    rig.card.State().storage.atr = Hex("3B 80 80 01 01");
    EXPECT_CK(rig.host.Files().RemoveCardApplication(), ckeTokenNotRecognized);
    EXPECT_EQ(rig.card.Mf(), before);
}

// The PIN-change counter goes on after an erase, so it cannot come back to the value of an old login.
TEST(Erase, CostsALoginThatOutlivesItNoTryOfTheNextPin) {
    Rig rig{InitialisedCard()};
    sim::Host user = rig.NewHost();
    user.Login(CKU_USER, kUserPin);
    VerifyOfficer(rig.host);
    rig.host.Files().RemoveCardApplication();
    rig.host.InitToken(kOfficerPin);
    rig.host.Login(CKU_SO, kOfficerPin);
    rig.host.InitPin(kNewPin);

    EXPECT_CK(UseLogin(user), ckeQenPinHasChanged);
    for (int use = 0; use < 3; ++use) {
        EXPECT_NE(OutcomeOf([&] { UseLogin(user); }), "ckeOK");
    }
    EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 10);
}

// An erase that fails leaves this host's token not ready while the card still holds the finished one. The
// erase that the officer then tries again goes on from that token's counters all the same: were they taken
// from the copies saved before it, the next token's PIN-change counter would come back to the old one's, and
// a login of the old token kept on a machine that did not see the erase would present its PIN to the new key.
TEST(Erase, TriedAgainAfterAFailureStillContinuesTheCounter) {
    sim::Card start = InitialisedCard();
    const u8 pins = PinChangeCounterOf(start);
    std::size_t cutAt = 0;
    for (bool erasedFirstTime = false; !erasedFirstTime; ++cutAt) {
        SCOPED_TRACE("cut at command " + std::to_string(cutAt));
        Rig rig{start};
        sim::Host user = rig.NewHost();
        user.Login(CKU_USER, kUserPin);
        VerifyOfficer(rig.host);
        rig.card.InjectFault(cutAt, sim::Fault::Status(0x6F00));
        erasedFirstTime = OutcomeOf([&] { rig.host.Files().RemoveCardApplication(); }) == "ckeOK";
        rig.card.ClearFaults();
        if (rig.card.FindDf("QENPKCS") != nullptr) {
            VerifyOfficer(rig.host);
            EXPECT_CK(rig.host.Files().RemoveCardApplication(), ckeOK);
        }
        EXPECT_EQ(FileOf(rig.card, {}, 0x1002).data, Bytes{static_cast<u8>(pins + 1)});

        rig.host.InitToken(kOfficerPin);
        EXPECT_EQ(PinChangeCounterOf(rig.card), static_cast<u8>(pins + 2));
        rig.host.Login(CKU_SO, kOfficerPin);
        rig.host.InitPin(kNewPin);
        EXPECT_NE(OutcomeOf([&] { UseLogin(user); }), "ckeOK");
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), 10);
    }
    EXPECT_GT(cutAt, 5u);
}

// An initialisation cut off after its wipe, before it made the counter folder, leaves the new officer's key
// and the counters that it saved. The erase takes the keys, and keeps those copies for the next token: the
// counters never come back.
TEST(Erase, TakesATokenCutOffBeforeItsCounterFolder) {
    Rig rig{InitialisedCard()};
    const u8 pins = PinChangeCounterOf(rig.card);
    const sim::Card::CommandFilter createsCounterFolder = [](ByteView command) {
        return sim::StartsWith(Hex("00 E0"))(command) &&
               !std::ranges::search(command, ViewOf("QENCARDMOD")).empty();
    };
    rig.card.InjectFault(createsCounterFolder, sim::Fault::Status(0x6F00));
    EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeDeviceError);
    ASSERT_FALSE(rig.card.FaultPending());
    ASSERT_EQ(rig.card.Find("QENCARDMOD", 0x4001), nullptr);
    const sim::File savedObjects = FileOf(rig.card, {}, 0x1001);
    const sim::File savedPins = FileOf(rig.card, {}, 0x1002);

    VerifyOfficer(rig.host);
    rig.host.Files().RemoveCardApplication();
    // With the policy that the run wrote to the master file for its token.
    EXPECT_EQ(MasterFileEntries(rig.card), "00 01 00 1E 10 00 10 01 10 02 EE EE EE EF");
    EXPECT_TRUE(FileOf(rig.card, {}, 0x1001) == savedObjects);
    EXPECT_TRUE(FileOf(rig.card, {}, 0x1002) == savedPins);
    ExpectAtRest(rig);

    rig.host.InitToken(kOfficerPin);
    EXPECT_EQ(PinChangeCounterOf(rig.card), static_cast<u8>(pins + 1));
}

TEST(Erase, APolicyMayAllowItWithoutTheOfficer) {
    Rig rig{FilledCard({.policy = {{"AllowCardWipe", 1}}})};
    rig.host.Files().RemoveCardApplication();
    EXPECT_EQ(rig.card.FindDf("QENPKCS"), nullptr);
    EXPECT_EQ(rig.card.Find({}, kOfficerKey), nullptr);
}

TEST(Erase, AnIssuersFingerprintKeyStaysButNotVerified) {
    for (const bool issued : {false, true}) {
        Rig rig{InitialisedCard({.profile = Profile::Biometric,
                                 .policy = {{"UserKeyType", 4}, {"AllowCardWipe", 1}},
                                 .fingers = {2}})};
        if (issued) {
            sim::Card issuers = BlankCard(Profile::PreIssued);
            rig.card.Mf().children.push_back(FileOf(issuers, {}, 0x1100));
        }
        sim::LoadPinPrompt().answers = {{.method = VerificationMethod::Finger}};
        rig.host.LoginByDialog(CKU_USER);
        rig.host.Files().RemoveCardApplication();
        EXPECT_EQ(rig.card.Find({}, kFingerKey) != nullptr, issued);
        ExpectAtRest(rig);
    }
}

TEST(Erase, AFailureDoesNotStrandAnOfficerWhoAnsweredAChallenge) {
    Rig rig{InitialisedCard({.policy = {{"AdminIsChalRes", 1}}})};
    rig.host.Login(CKU_SO, kOfficerPin);
    const auto deletesFolder = [](ByteView command) { return command[1] == 0xE4 && command[2] == 0x04; };
    rig.card.InjectFault(deletesFolder, sim::Fault::FailBefore());
    EXPECT_CK(rig.host.Files().RemoveCardApplication(), ckeFunctionFailed);
    EXPECT_TRUE(rig.host.Reconnect());
    ExpectAtRest(rig);
}

// A host verifies the officer for the erase that it then calls. Whatever fault the erase meets, it does not
// leave that officer verified for every program on the reader, nor when it keeps the officer's key for
// another run: the sweep looks for a verified key after every fault.
TEST(Erase, LeavesNoOfficerVerifiedThatTheHostVerifiedForIt) {
    const Sweep sweep{.prepare = [](Rig& rig) { VerifyOfficer(rig.host); },
                      .operation = [](Rig& rig) { rig.host.Files().RemoveCardApplication(); }};
    for (const sim::Fault& fault :
         {sim::Fault::Status(0x6F00), sim::Fault::FailAfter(), sim::Fault::FailBefore()}) {
        EXPECT_GT(SweepFaults(FilledCard(), fault, sweep), 20u);
    }
}

TEST(Erase, SuccessAlwaysMeansThatTheObjectsAreGone) {
    const sim::Card start = FilledCard();
    const Sweep sweep{.prepare = [](Rig& rig) { rig.host.Login(CKU_SO, kOfficerPin); },
                      .operation = [](Rig& rig) { rig.host.Files().RemoveCardApplication(); },
                      .check =
                          [](Rig& rig, const std::string& outcome) {
                              if (rig.card.FindDf("QENPKCS") != nullptr) {
                                  EXPECT_NE(outcome, "ckeOK");
                                  EXPECT_EQ(PinOf(rig.card, kUserPinKey), kUserPin);
                                  EXPECT_EQ(PinOf(rig.card, kOfficerKey), kOfficerPin);
                              }
                          }};
    for (const sim::Fault& fault : {sim::Fault::FailBefore(), sim::Fault::Status(0x6581)}) {
        EXPECT_GT(SweepFaults(start, fault, sweep), 20u);
    }
}

}  // namespace
}  // namespace valcora::test
