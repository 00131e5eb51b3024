// A token's life through the built library, with nothing of it swapped: in the Windows build this is the DLL
// under Wine, and the errors, objects and records cross its boundary.
#include <gtest/gtest.h>

#include "sim/host/host.h"
#include "sim/host/signature.h"
#include "sim/plugins/biometric/biometric.h"
#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "sim/reader/test_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

using Labels = std::vector<std::string>;

// The card's number for the user PIN key, under which the reader is asked for the tries left.
constexpr u16 kUserPinKey = 0x1112;
constexpr const char* kOfficerPin = "officer-pin";
constexpr const char* kFirstPin = "first-pin";
constexpr const char* kChosenPin = "chosen-pin";
constexpr std::string_view kMessage = "a message to sign";

// The label field is padded with blanks and has no terminating null, so its two ends bound the
// copy. If it holds nothing but blanks, the search gives npos, npos + 1 wraps to 0 and the result
// is empty.
std::string LabelOf(const CK_TOKEN_INFO& info) {
    const std::string padded(std::begin(info.label), std::end(info.label));
    return padded.substr(0, padded.find_last_not_of(' ') + 1);
}

// Tells the labels that the user sees, and then an empty line.
CHILD_ROLE(ListAsUser) {
    // The arguments are the reader's name and the user PIN, in the order in which
    // LabelsInAnotherProcess passes them.
    sim::Library library{LibraryBesidePlugIns(VALCORA_LIBRARY_FILE)};
    sim::Host host{library, arguments.at(0)};
    host.Login(CKU_USER, arguments.at(1));
    for (const std::string& label : host.Labels()) {
        TellParent(label);
    }
    TellParent("");
    return 0;
}

class Road : public testing::Test {
protected:
    explicit Road(sim::Profile profile) : reader(profile) {}

    // Leaves the security officer logged in: the finger enrolment below builds on that, and others
    // must log out before the user can log in. Until InitPin there is no user PIN, so the early
    // login has to fail for that reason and not as a wrong PIN.
    void IssueToken() {
        EXPECT_FALSE(host.Connect());
        host.InitToken(kOfficerPin, "first life");
        EXPECT_EQ(LabelOf(host.TokenInfo()), "first life");
        EXPECT_THROW(host.Login(CKU_USER, kFirstPin), ckeUserPinNotInitialized);

        host.Login(CKU_SO, kOfficerPin);
        host.InitPin(kFirstPin);
    }

    // The modulus comes from the public object and the signature from the private one, so this
    // passes only if the two belong together. The second message shows that the check can also say
    // no.
    void ExpectSigns(const sim::KeyPair& pair) {
        const Bytes modulus = host.Get(pair.publicKey, CKA_MODULUS);
        const Bytes signature = host.Sign(pair.privateKey, sim::Sha256DigestInfo(kMessage));
        EXPECT_TRUE(sim::IsSignatureOf(kMessage, signature, modulus));
        EXPECT_FALSE(sim::IsSignatureOf("another message", signature, modulus));
    }

    // Logs in with kChosenPin, so it works only once that has become the user PIN.
    Labels LabelsInAnotherProcess() const {
        ChildProcess child = StartRole("ListAsUser", {reader.Name(), kChosenPin});
        Labels labels;
        // An empty line ends the list, so an object with an empty label would cut it short.
        for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) {
            labels.push_back(line);
        }
        EXPECT_EQ(child.Wait(), 0);
        return labels;
    }

    void WalkFromBlankCardToSecondInitialisation() {
        // With 4 attempts allowed, one wrong PIN must leave 3. With 6 characters as the minimum,
        // "short" with its 5 is refused and "chosen-pin" with its 10 is taken.
        UserSettings("Personalization").SetDword("UserMaxAttempts", 4).SetDword("UserMinChars", 6);
        IssueToken();
        host.Logout();

        // Opened before the login, because a login applies to the sessions that are already open:
        // this one must turn into a user session by itself.
        const sim::SessionHandle session = host.OpenSession();
        EXPECT_THROW(host.Login(CKU_USER, "wrong-pin"), ckePinIncorrect);
        EXPECT_EQ(reader.TriesLeft(kUserPinKey), 3);
        host.Login(CKU_USER, kFirstPin);
        EXPECT_EQ(host.SessionInfo(session).state, CKS_RW_USER_FUNCTIONS);
        EXPECT_THROW(host.SetPin(kFirstPin, "short"), ckePinLenRange);
        host.SetPin(kFirstPin, kChosenPin);

        const sim::KeyPair pair = host.GenerateKeyPair("key", 2048);
        const Bytes encoded(900, 0xC3);
        const sim::ObjectHandle certificate = host.Create(sim::Certificate("unnamed", encoded));
        host.Update(certificate, {sim::Text(CKA_LABEL, "certificate")});
        ExpectSigns(pair);
        // The reset comes between two signatures, and the second must succeed without a new login
        // by the test.
        reader.ResetCard();
        ExpectSigns(pair);
        // The two entries "key" are the halves of the pair. After the logout below one of them is
        // gone from the list, as private objects are shown to a logged-in user only.
        EXPECT_EQ(LabelsInAnotherProcess(), (Labels{"certificate", "key", "key"}));

        host.Logout();
        reader.Remove();
        reader.Reinsert();
        EXPECT_EQ(host.Labels(), (Labels{"certificate", "key"}));
        EXPECT_EQ(host.Get(host.Find(object_kind::kCertificate, "certificate"), CKA_VALUE), encoded);

        // The wrong officer PIN is tried while there are still objects and a user PIN to lose.
        // After the right one both are gone, so kChosenPin fails as not initialised and not as
        // incorrect.
        EXPECT_THROW(host.InitToken("not-the-officer", "second life"), ckePinIncorrect);
        host.InitToken(kOfficerPin, "second life");
        EXPECT_EQ(LabelOf(host.TokenInfo()), "second life");
        EXPECT_EQ(host.Labels(), Labels{});
        EXPECT_THROW(host.Login(CKU_USER, kChosenPin), ckeUserPinNotInitialized);
    }

    // Members are built in this order and destroyed in reverse: the host needs the reader's name
    // and the library, and must go before either of them.
    sim::TestReader reader;
    sim::Library library{LibraryBesidePlugIns(VALCORA_LIBRARY_FILE)};
    sim::Host host{library, reader.Name()};
};

// TEST_F needs a fixture that is built without arguments, so the profile becomes part of the type.
template <sim::Profile kProfile>
struct RoadOn : Road {
    RoadOn() : Road(kProfile) {}
};

using StandardRoad = RoadOn<sim::Profile::Standard>;
using SecureRoad = RoadOn<sim::Profile::Secure>;
using BiometricRoad = RoadOn<sim::Profile::Biometric>;

TEST_F(StandardRoad, LeadsFromABlankCardToASecondInitialisation) {
    WalkFromBlankCardToSecondInitialisation();
}

TEST_F(SecureRoad, LeadsFromABlankCardToASecondInitialisation) {
    WalkFromBlankCardToSecondInitialisation();
}

// Tickets are what exercises the system's RSA key service, and the plug-ins its handles.
TEST_F(BiometricRoad, LetsTheUserInByFingerAndByTicket) {
    constexpr u32 kPinOrFinger = 4;
    UserSettings("Personalization").SetDword("UserKeyType", kPinOrFinger);
    sim::LoadBiometric();
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    IssueToken();
    // InitPin without a PIN takes its input from these answers. Finger 6 is given twice, yet
    // counts as one enrolled finger in the login below.
    prompt.answers = {{.finger = 6}, {.finger = 6}};
    host.InitPin(nullptr);
    host.Logout();

    // One answer for each login: the wrong finger makes the first fail, and the empty answer lets
    // the second through.
    prompt.answers = {{.wrongFinger = true}, {}};
    EXPECT_THROW(host.LoginByDialog(CKU_USER), ckePinIncorrect);
    host.LoginByDialog(CKU_USER);
    EXPECT_EQ(prompt.logins.back().enrolledFingers, Bytes{6});
    const sim::KeyPair pair = host.GenerateKeyPair("key", 1024);
    reader.ResetCard();
    ExpectSigns(pair);
    host.Logout();

    // The first answer serves the login and the second the PIN change, which gets null PINs and so
    // needs both the old and the new one from the prompt. The other process then logs in with
    // kChosenPin, which proves the change.
    prompt.answers = {{.pin = kFirstPin, .byTicket = true},
                      {.pin = kChosenPin, .oldPin = kFirstPin, .byTicket = true}};
    host.LoginByDialog(CKU_USER);
    host.SetPin(nullptr, nullptr);
    ExpectSigns(pair);
    EXPECT_EQ(LabelsInAnotherProcess(), (Labels{"key", "key"}));
}

}  // namespace
}  // namespace valcora::test
