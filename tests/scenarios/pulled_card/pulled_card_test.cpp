// A card taken out from under a host whose user is logged in, and then put back or swapped for another, as
// the person at `make card` or `make card-for-wine` does it with the orders out, in and new. The host asks
// PC/SC whether there is a card and takes the card id from the count of insertions and removals, as
// docs/host-contract.md asks of it; what the library then answers is what that page promises.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

#include "sim/host/host.h"
#include "sim/host/session.h"
#include "sim/host/signature.h"
#include "sim/reader/test_reader.h"

namespace valcora::test {
namespace {

constexpr u16 kUserPinKey = 0x1112;
constexpr int kTries = 10;
constexpr const char* kOfficerPin = "officer-pin";
constexpr const char* kUserPin = "user-pin";
constexpr std::string_view kMessage = "a message to sign";

struct Call {
    const char* name;
    std::function<void(IToken&)> run;
};

const u8* BytesOf(std::string_view text) {
    return reinterpret_cast<const u8*>(text.data());
}

u32 SizeOf(std::string_view text) {
    return static_cast<u32>(text.size());
}

class PulledCard : public testing::Test {
protected:
    PulledCard() {
        EXPECT_FALSE(host.Connect());
        host.InitToken(kOfficerPin, "pulled");
        host.Login(CKU_SO, kOfficerPin);
        host.InitPin(kUserPin);
        host.Logout();
        host.OpenSession();
        host.Login(CKU_USER, kUserPin);
        pair = host.GenerateKeyPair("key", 1024);
        ExpectSigns(pair);
        firstCardId = host.Slot().Cache().GetCardId();
    }

    void ExpectSigns(const sim::KeyPair& keys) {
        const sim::Bytes signature = host.Sign(keys.privateKey, sim::Sha256DigestInfo(kMessage));
        EXPECT_TRUE(sim::IsSignatureOf(kMessage, signature, host.Get(keys.publicKey, CKA_MODULUS)));
    }

    // As after Invalidate and Connect: the objects are the host's to load again, and the user to log in.
    void ExpectSignsAgain() {
        EXPECT_EQ(host.WhoIsLoggedIn(), LoginState::Nobody);
        host.OpenSession();
        host.Login(CKU_USER, kUserPin);
        ExpectSigns({host.Find(object_kind::kPublicKey, "key"), host.Find(object_kind::kPrivateKey, "key")});
        EXPECT_EQ(reader.TriesLeft(kUserPinKey), kTries);
    }

    // What the host learns before its next call: whether there is a card, and whether it is still the one
    // that the token was last told of.
    bool CardIsPresent() { return host.Slot().IsCardPresent(); }
    bool CardIsTheTokens() { return host.Slot().Cache().GetCardId() == host.Slot().version; }

    // Calls that the host makes in a bracket with the key it had before the card went.
    std::vector<Call> ObjectCalls() {
        sim::Object& key = host.ObjectAt(pair.privateKey);
        return {
            {"IsObjectStale", [&key](IToken& token) { token.IsObjectStale(&key); }},
            {"RefreshObject", [&key](IToken& token) { token.RefreshObject(&key, false); }},
            {"EnumerateObjects",
             [](IToken& token) {
                 ObjectIdList ids;
                 token.EnumerateObjects(object_kind::kPrivateKey, &ids, ObjectScope::All);
             }},
        };
    }

    // Another issued token, with a PIN of its own, in place of the host's.
    void SwapForAnotherToken() {
        reader.Remove();
        reader.InsertNew(sim::Profile::Standard);
        {
            sim::Host other{library, reader.Name()};
            EXPECT_FALSE(other.Connect());
            other.InitToken(kOfficerPin, "another");
            other.Login(CKU_SO, kOfficerPin);
            other.InitPin("another-pin");
            other.Logout();
        }
        ASSERT_TRUE(CardIsPresent());
        ASSERT_FALSE(CardIsTheTokens());
    }

    sim::TestReader reader;
    sim::Library library{VALCORA_LIBRARY_FILE};
    sim::Host host{library, reader.Name()};
    sim::KeyPair pair{};
    u32 firstCardId = 0;
};

TEST_F(PulledCard, IsNotPresentToWhatAsksForTheCardAndTheBracketFails) {
    reader.Remove();
    ASSERT_FALSE(CardIsPresent());

    IToken& token = host.Token();
    const std::vector<Call> calls = {
        {"CheckTokenPresent", [](IToken& t) { t.CheckTokenPresent(); }},
        {"GetTokenInfo",
         [](IToken& t) {
             CK_TOKEN_INFO info{};
             t.GetTokenInfo(&info);
         }},
        {"GetMechanismList",
         [](IToken& t) {
             u32 count = 0;
             t.GetMechanismList(nullptr, &count);
         }},
        {"OpenSession",
         [](IToken& t) {
             auto session = std::make_unique<sim::HostSession>();
             t.OpenSession(session.get(), CKF_SERIAL_SESSION);
             std::ignore = session.release();
         }},
        {"Login", [](IToken& t) { t.Login(CKU_USER, BytesOf(kUserPin), SizeOf(kUserPin)); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_THROW(call.run(token), ckeTokenNotPresent);
    }
    // A bracket asks for no card: it finds none to begin a transaction on.
    EXPECT_THROW(token.BeginOperation(nullptr, true, true), ckeDeviceError);

    reader.Reinsert();
    ASSERT_TRUE(CardIsPresent());
    EXPECT_FALSE(CardIsTheTokens());
    EXPECT_TRUE(host.Connect());
    ExpectSignsAgain();
}

// Nothing tells the user's own card from one that answers like it, so until the token is told of the card it
// neither describes it nor presents it anything of the login.
TEST_F(PulledCard, PutBackIsRemovedUntilTheTokenIsTold) {
    reader.Remove();
    reader.Reinsert();
    ASSERT_TRUE(CardIsPresent());
    ASSERT_FALSE(CardIsTheTokens());

    IToken& token = host.Token();
    EXPECT_THROW(token.CheckTokenPresent(), ckeDeviceRemoved);
    EXPECT_THROW(token.BeginOperation(nullptr, true, true), ckeDeviceRemoved);
    for (const Call& call : ObjectCalls()) {
        SCOPED_TRACE(call.name);
        EXPECT_THROW(call.run(token), ckeDeviceRemoved);
    }
    EXPECT_EQ(reader.TriesLeft(kUserPinKey), kTries);

    EXPECT_TRUE(host.Connect());
    ExpectSignsAgain();
}

TEST_F(PulledCard, SwappedForAFreshOneIsADifferentBlankCard) {
    reader.Remove();
    reader.InsertNew(sim::Profile::Standard);
    ASSERT_TRUE(CardIsPresent());
    EXPECT_NE(host.Slot().Cache().GetCardId(), firstCardId);
    ASSERT_FALSE(CardIsTheTokens());

    // It is not the card that the login's PIN was given for.
    EXPECT_THROW(host.Token().BeginOperation(nullptr, true, true), ckeDeviceRemoved);

    EXPECT_FALSE(host.Connect());
    EXPECT_FALSE(host.Token().IsTokenReady());
    EXPECT_EQ(host.WhoIsLoggedIn(), LoginState::Nobody);
}

// A host that tells the token of another card finds the user's key gone from its view, and the other card
// keeps its tries.
TEST_F(PulledCard, SwappedForAnotherTokenCostsThatTokenNoTry) {
    SwapForAnotherToken();
    EXPECT_TRUE(host.Connect());
    EXPECT_EQ(host.WhoIsLoggedIn(), LoginState::Nobody);
    EXPECT_THROW(host.Sign(pair.privateKey, sim::Sha256DigestInfo(kMessage)), ckeObjectHandleInvalid);
    EXPECT_EQ(reader.TriesLeft(kUserPinKey), kTries);
}

// The login's PIN belongs to the card that it was given for. A host that opens a bracket before it looks at
// the reader must not have it presented to another card, which may be anybody's and would count a try against
// it.
TEST_F(PulledCard, ABracketOnAnotherTokenPresentsItNothingOfTheLogin) {
    SwapForAnotherToken();
    IToken& token = host.Token();
    for (int bracket = 1; bracket <= 2; ++bracket) {
        SCOPED_TRACE(bracket);
        EXPECT_THROW(token.BeginOperation(nullptr, true, true), ckeDeviceRemoved);
        EXPECT_EQ(reader.TriesLeft(kUserPinKey), kTries);
    }

    EXPECT_TRUE(host.Connect());
    EXPECT_EQ(host.WhoIsLoggedIn(), LoginState::Nobody);
    host.OpenSession();
    host.Login(CKU_USER, "another-pin");
    EXPECT_EQ(reader.TriesLeft(kUserPinKey), kTries);
}

}  // namespace
}  // namespace valcora::test
