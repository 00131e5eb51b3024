// What the built library answers where a host cannot guess it, as the host contract's table of errors tells:
// a card that Connect did not reach, too little room for a signature, a key outside a bracket, private
// objects without the user, an object without an entry for what its file holds, a new PIN that the policy
// refuses, a wrong officer's or old PIN. The DLL under Wine answers alike.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "core/bytes.h"
#include "sim/host/host.h"
#include "sim/host/signature.h"
#include "sim/reader/test_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/expect_ck.h"
#include "tests/support/sandbox.h"
#include "tests/support/sandbox_system.h"
#include "valcora/pin_comp.h"

namespace valcora::test {
namespace {

constexpr const char* kOfficerPin = "officer-pin";
constexpr const char* kUserPin = "user-pin";
constexpr std::string_view kMessage = "a message to sign";
constexpr u8 kSign = 0;
constexpr u8 kPkcs1Padding = 1;

// A host that takes a card for present without asking the smart-card service.
class TrustingSlot final : public IHostSlot {
public:
    TrustingSlot() { cardCache = &m_cache; }

    u32 GetSlotValue() override { return 1; }
    bool IsCardPresent() override { return true; }

private:
    sim::CardCache m_cache;
};

// What GetTokenInfo answers after a Connect, to a host whose slot takes a card for present and to one whose
// slot asks PC/SC.
std::string TokenInfoAfterConnect(sim::Library& library, IHostSlot& slot, const std::string& readerName) {
    const std::unique_ptr<IToken> token = library.NewToken(slot, readerName);
    token->Invalidate(1);
    token->Connect(false);
    CK_TOKEN_INFO info{};
    return OutcomeOf([&] { token->GetTokenInfo(&info); });
}

// Tells what each of the two slots is answered for the reader, in a process that finds no smart-card service.
CHILD_ROLE(AskWithoutService) {
    SetEnvironment("VALCORA_READER_PORT", "0");
    SetEnvironment("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm");
    sim::Library library{VALCORA_LIBRARY_FILE};
    TrustingSlot trusting;
    TellParent(TokenInfoAfterConnect(library, trusting, arguments.at(0)));
    sim::ReaderSlot asking{arguments.at(0), 1};
    TellParent(TokenInfoAfterConnect(library, asking, arguments.at(0)));
    return 0;
}

class HostErrors : public testing::Test {
protected:
    void IssueToken() {
        host.InitToken(kOfficerPin);
        host.Login(CKU_SO, kOfficerPin);
        host.InitPin(kUserPin);
        host.Logout();
    }

    // The private key of a pair that the user has generated. The user stays logged in.
    sim::Object& NewPrivateKey() {
        IssueToken();
        host.Login(CKU_USER, kUserPin);
        return host.ObjectAt(host.GenerateKeyPair("key", 2048).privateKey);
    }

    // `length` is the room on the way in, and the size of the signature on the way out.
    void Sign(sim::Object& key, Bytes& signature, u32& length) {
        const Bytes digestInfo = sim::Sha256DigestInfo(kMessage);
        signature.assign(length, 0);
        ICardAPI& card = *host.Token().GetCardAPI();
        const std::unique_ptr<IFID> path{card.GetObjectPath(key)};
        card.RSAComputeWithPath(*path, kSign, kPkcs1Padding, digestInfo.data(), LengthOf(digestInfo),
                                signature.data(), &length, nullptr, 0);
    }

    std::vector<u8> PrivateKeyIds() {
        ObjectIdList ids;
        host.Files().EnumerateObjects(object_kind::kPrivateKey, &ids, ObjectScope::Private);
        std::vector<u8> numbers;
        for (const auto& id : ids) {
            numbers.push_back(dynamic_cast<const ValcoraObjectId&>(*id).Id());
        }
        return numbers;
    }

    sim::TestReader reader;
    sim::Library library{LibraryBesidePlugIns(VALCORA_LIBRARY_FILE)};
    sim::Host host{library, reader.Name()};
};

// Connect reports nothing, and leaves both not ready. Only a card that it reached is described.
TEST_F(HostErrors, GetTokenInfoTellsABlankCardFromOneThatConnectDidNotReach) {
    const auto isSupported = library.Find<decltype(CardIsSupportedByLib)>("CardIsSupportedByLib");
    for (const bool reached : {false, true}) {
        SCOPED_TRACE(reached ? "the reader" : "a reader of another name");
        const std::string name = reached ? reader.Name() : "No such reader";
        TrustingSlot slot;
        const std::unique_ptr<IToken> token = library.NewToken(slot, name);
        token->Invalidate(1);
        token->Connect(false);
        EXPECT_FALSE(token->IsTokenReady());
        EXPECT_EQ(isSupported(name.c_str(), nullptr, nullptr, nullptr), reached);

        CK_TOKEN_INFO info{};
        EXPECT_EQ(OutcomeOf([&] { token->GetTokenInfo(&info); }), reached ? "ckeOK" : "ckeDeviceError");
        if (reached) {
            EXPECT_EQ(info.flags & CKF_TOKEN_INITIALIZED, 0U);
        } else {
            const std::string label(32, ' ');
            EXPECT_CK(token->InitToken(reinterpret_cast<const u8*>(kOfficerPin), 11,
                                       reinterpret_cast<const u8*>(label.data())),
                      ckeDeviceError);
        }
    }
}

// Only a slot that takes the card for present lets GetTokenInfo tell that Connect did not reach it. A slot
// that asks PC/SC, as a host's should, reports no card: the token does not look further.
TEST_F(HostErrors, AReaderThatConnectDidNotReachHasNoCardToASlotThatAsks) {
    sim::ReaderSlot unknown{"No such reader", 1};
    EXPECT_EQ(TokenInfoAfterConnect(library, unknown, "No such reader"), "ckeTokenNotPresent");
    EXPECT_FALSE(unknown.IsCardPresent());
    TrustingSlot trusting;
    EXPECT_EQ(TokenInfoAfterConnect(library, trusting, "No such reader"), "ckeDeviceError");

    ChildProcess child = StartRole("AskWithoutService", {reader.Name()});
    EXPECT_EQ(child.ReadLine(), "ckeDeviceError");
    EXPECT_EQ(child.ReadLine(), "ckeTokenNotPresent");
    EXPECT_EQ(child.Wait(), 0);

    sim::ReaderSlot known{reader.Name(), 1};
    EXPECT_EQ(TokenInfoAfterConnect(library, known, reader.Name()), "ckeOK");
}

// The card has signed, but the library drops a reply that does not fit the room.
TEST_F(HostErrors, TooLittleRoomForASignatureIsTheCardsRefusalAndLeavesTheLengthAsItWas) {
    sim::Object& key = NewPrivateKey();
    Bytes signature;
    u32 length = 0;
    host.InBracket([&](ICardAPI&) {
        for (const u32 room : {0U, 255U}) {
            length = room;
            EXPECT_CK(Sign(key, signature, length), ckeDeviceError) << room;
            EXPECT_EQ(length, room);
        }
        length = 256;
        Sign(key, signature, length);
    });
    EXPECT_EQ(length, 256U);
    const Bytes modulus = host.Get(host.Find(object_kind::kPublicKey, "key"), CKA_MODULUS);
    EXPECT_TRUE(sim::IsSignatureOf(kMessage, signature, modulus));
}

// A host reads *outLength only after a success: however a use of a key fails, it keeps the room that was
// given.
TEST_F(HostErrors, AFailedUseOfAKeyLeavesTheLengthAsItWasGiven) {
    sim::Object& key = NewPrivateKey();
    ICardAPI& card = *host.Token().GetCardAPI();
    const std::unique_ptr<IFID> path{card.GetObjectPath(key)};
    const FIDInDFPathFID absent{0x82FE, "PRIVATE"};
    const ShortFID notAPath{0x8201};
    const Bytes digestInfo = sim::Sha256DigestInfo(kMessage);
    constexpr u32 kRoom = 300;

    using Use = std::function<void(const IFID& key, u8* out, u32* length)>;
    const std::pair<const char*, Use> uses[] = {
        {"RSAComputeWithPath",
         [&](const IFID& at, u8* out, u32* length) {
             card.RSAComputeWithPath(at, kSign, kPkcs1Padding, digestInfo.data(), LengthOf(digestInfo), out,
                                     length, nullptr, 0);
         }},
        {"GetRSAPublicModulus",
         [&](const IFID& at, u8* out, u32* length) { card.GetRSAPublicModulus(at, out, length); }},
    };
    struct Failure {
        const char* name;
        const IFID& key;
        u32 room;
        bool inBracket;
        const char* error;
    };
    const Failure failures[] = {
        {"a key of the user's outside a bracket", *path, kRoom, false, "ckeDeviceError"},
        {"too little room", *path, 10, true, "ckeDeviceError"},
        {"a key that is not on the card", absent, kRoom, true, "ckeDeviceError"},
        {"a key named by no path", notAPath, kRoom, true, "ckeFunctionFailed"},
    };
    for (const auto& entry : uses) {
        const std::string_view name = entry.first;
        const Use& use = entry.second;
        for (const Failure& failure : failures) {
            // Reading a modulus needs no user.
            if (name == "GetRSAPublicModulus" && !failure.inBracket) {
                continue;
            }
            SCOPED_TRACE(std::string{name} + ": " + failure.name);
            Bytes out(failure.room);
            u32 length = failure.room;
            const auto run = [&] { use(failure.key, out.data(), &length); };
            if (failure.inBracket) {
                host.InBracket([&](ICardAPI&) { EXPECT_EQ(OutcomeOf(run), failure.error); });
            } else {
                EXPECT_EQ(OutcomeOf(run), failure.error);
            }
            EXPECT_EQ(length, failure.room);
        }
        SCOPED_TRACE(std::string{name} + ": the card taken out");
        reader.Remove();
        Bytes out(kRoom);
        u32 length = kRoom;
        EXPECT_EQ(OutcomeOf([&] { use(*path, out.data(), &length); }), "ckeDeviceError");
        EXPECT_EQ(length, kRoom);
        reader.Reinsert();
        ASSERT_TRUE(host.Connect());
        host.Login(CKU_USER, kUserPin);
    }
}

// The user is verified on the card only inside a bracket, so a logged-in user's key is refused outside one.
TEST_F(HostErrors, KeysAreTheCardsRefusalOutsideABracketThoughTheUserIsLoggedIn) {
    sim::Object& key = NewPrivateKey();
    Bytes signature;
    u32 length = 256;
    EXPECT_CK(Sign(key, signature, length), ckeDeviceError);

    sim::Object publicKey{sim::NewRsaPublicKey("outside", 2048)};
    sim::Object privateKey{sim::NewRsaPrivateKey("outside")};
    EXPECT_CK(host.Files().GenerateKeyPairObjects(nullptr, nullptr, &publicKey, &privateKey, nullptr, 0),
              ckeDeviceError);
    EXPECT_EQ(host.Labels(), (std::vector<std::string>{"key", "key"}));
}

// The private zone's allocation files are the user's to read. The copy that the reader's shared memory keeps
// of them is not, and answers whoever asks.
TEST_F(HostErrors, PrivateObjectsAreListedWithNobodyLoggedInOnlyFromTheCopyOfALogin) {
    NewPrivateKey();
    host.Logout();
    reader.Remove();
    reader.Reinsert();
    EXPECT_TRUE(host.Connect());
    host.InBracket([&](ICardAPI&) { EXPECT_CK(PrivateKeyIds(), ckeDeviceError); });

    sim::Host other{library, reader.Name()};
    other.Login(CKU_USER, kUserPin);
    EXPECT_EQ(other.List(object_kind::kPrivateKey).size(), 1U);
    host.InBracket([&](ICardAPI&) {
        const std::vector<u8> ids = PrivateKeyIds();
        ASSERT_EQ(ids.size(), 1U);
        sim::Object loaded{object_kind::kPrivateKey};
        const ValcoraObjectId id{ids.front(), ObjectClass::Private};
        EXPECT_CK(host.Files().LoadObject(&loaded, object_kind::kPrivateKey, &id), ckeDeviceError);
        EXPECT_FALSE(loaded.loaded);
    });
}

// The types of the records in an object's file, as the object store lays them out.
std::vector<CK_ATTRIBUTE_TYPE> RecordTypes(ByteView file) {
    constexpr u32 kVendorBit = 0x8000;
    constexpr std::size_t kTrailerSize = 4;
    ByteReader records{file.first(file.size() - kTrailerSize)};
    records.Skip(6);
    std::vector<CK_ATTRIBUTE_TYPE> types;
    for (u8 count = records.U8(); count > 0; --count) {
        const u16 type = records.U16();
        types.push_back((type & kVendorBit) != 0 ? CKA_VENDOR_DEFINED | (type & ~kVendorBit) : type);
        records.Skip(1);
        records.Skip(records.U16());
        // The room beyond the value is filled with FF, which no type begins with.
        while (!records.AtEnd() && ByteReader{records}.U8() == 0xFF) {
            records.Skip(1);
        }
    }
    return types;
}

// A host that did not store an object learns its types from the file, which it may read in a bracket.
TEST_F(HostErrors, AnObjectLoadsOnlyWithAnEntryForEveryTypeThatItsFileHolds) {
    IssueToken();
    host.Login(CKU_USER, kUserPin);
    host.Create(sim::DataObject("data", Bytes(20, 0x5A)));
    const ValcoraObjectId id{1, ObjectClass::Public};
    host.InBracket([&](ICardAPI& card) {
        const FIDInDFPathFID path{static_cast<u16>(object_kind::kData | id.Id()), "PUBLIC"};
        // The header gives the length of the rest.
        Bytes file(7);
        u16 length = 7;
        card.ReadBinary(path, 0, &length, file.data());
        length = static_cast<u16>(4 + ByteReader{ByteView{file}.subspan(4)}.U16());
        file.resize(length);
        card.ReadBinary(path, 0, &length, file.data());
        const std::vector<CK_ATTRIBUTE_TYPE> stored = RecordTypes(file);
        ASSERT_EQ(stored, sim::AttributeTypesOf(object_kind::kData));

        std::vector<CK_ATTRIBUTE_TYPE> lacking = stored;
        std::erase(lacking, CKA_LABEL);
        sim::Object incomplete{object_kind::kData, lacking};
        EXPECT_CK(host.Files().LoadObject(&incomplete, object_kind::kData, &id), ckeGeneralError);
        EXPECT_FALSE(incomplete.loaded);

        sim::Object complete{object_kind::kData, stored};
        host.Files().LoadObject(&complete, object_kind::kData, &id);
        EXPECT_EQ(complete.Value(CKA_VALUE), Bytes(20, 0x5A));
    });
}

// Another process has destroyed the host's object. DestroyObject frees its id once more, advances the card's
// counter and succeeds; RefreshObject first is what tells the host that the object has gone. Where the id
// names another object by now, DestroyObject refuses and deletes nothing.
TEST_F(HostErrors, DestroyingAnObjectThatHasLeftTheCardSucceedsUnlessItsIdNamesAnother) {
    IssueToken();
    host.Login(CKU_USER, kUserPin);
    sim::Host other{library, reader.Name()};
    other.Login(CKU_USER, kUserPin);
    const auto counter = [&] {
        u32 value = 0;
        host.Files().GetObjectChangeCounter(&value);
        return value;
    };
    const auto destroyedElsewhere = [&](const char* label) -> sim::Object& {
        sim::Object& object = host.ObjectAt(host.Create(sim::DataObject(label, Bytes(20, 1))));
        other.Destroy(other.Find(object_kind::kData, label));
        return object;
    };

    sim::Object& gone = destroyedElsewhere("gone");
    const u32 before = counter();
    host.InBracket([&](ICardAPI&) { EXPECT_CK(host.Files().DestroyObject(nullptr, nullptr, &gone), ckeOK); });
    EXPECT_EQ(counter(), before + 0x00010001U);

    sim::Object& refreshed = destroyedElsewhere("refreshed");
    host.InBracket(
        [&](ICardAPI&) { EXPECT_CK(host.Files().RefreshObject(&refreshed, false), ckeObjectHandleInvalid); });
    EXPECT_FALSE(refreshed.onToken);

    sim::Object& replaced = destroyedElsewhere("replaced");
    other.Create(sim::DataObject("its successor", Bytes(20, 2)));
    const u32 untouched = counter();
    host.InBracket([&](ICardAPI&) {
        EXPECT_CK(host.Files().DestroyObject(nullptr, nullptr, &replaced), ckeObjectHandleInvalid);
    });
    EXPECT_EQ(counter(), untouched);
    EXPECT_EQ(other.Labels(object_kind::kData), std::vector<std::string>{"its successor"});
}

// Under a policy of 6 to 12 characters with two digits, and a history of two PINs. The lengths that the token
// information gives are the card's, whatever the policy; the policy's are in ReadPinComp.
TEST_F(HostErrors, NewPinsThatBreakThePolicyAreRefusedWithoutATryAndTheLengthsAreThePolicysOwn) {
    constexpr const char* kPolicyPin = "user-pin-42";
    PinComp policy{};
    host.Files().ReadPinComp(&policy, sizeof policy);
    policy.UserMinChars = 6;
    policy.UserMaxChars = 12;
    policy.UserMinNum = 2;
    policy.UserPinHistoryCount = 2;
    host.Files().WritePinComp(&policy, sizeof policy);
    host.InitToken(kOfficerPin);

    const CK_TOKEN_INFO info = host.TokenInfo();
    EXPECT_EQ(info.ulMinPinLen, 3U);
    EXPECT_EQ(info.ulMaxPinLen, 16U);
    PinComp reported{};
    host.Files().ReadPinComp(&reported, sizeof reported);
    EXPECT_EQ(reported.UserMinChars, 6);
    EXPECT_EQ(reported.UserMaxChars, 12);

    struct Case {
        const char *pin, *outcome;
    };
    const Case broken[] = {{"ab12", "ckePinLenRange"},
                           {"abcdefghij123", "ckePinLenRange"},
                           {"user-pin-4", "ckePinInvalid"},
                           {"no-digits", "ckePinInvalid"}};
    const auto expectRefused = [&](const Case& row, const std::function<void(const char*)>& set,
                                   LoginState who) {
        SCOPED_TRACE(row.pin);
        EXPECT_EQ(OutcomeOf([&] { set(row.pin); }), row.outcome);
        EXPECT_EQ(host.WhoIsLoggedIn(), who);
        EXPECT_EQ(reader.TriesLeft(0x1111), 15);
        EXPECT_EQ(reader.TriesLeft(0x1112), 10);
    };
    host.Login(CKU_SO, kOfficerPin);
    for (const Case& row : broken) {
        expectRefused(
            row, [&](const char* pin) { host.InitPin(pin); }, LoginState::Officer);
    }
    host.InitPin(kPolicyPin);
    host.Logout();

    host.Login(CKU_USER, kPolicyPin);
    for (const Case& row : broken) {
        expectRefused(
            row, [&](const char* pin) { host.SetPin(kPolicyPin, pin); }, LoginState::User);
    }
    expectRefused(
        {kPolicyPin, "ckePinInvalid"}, [&](const char* pin) { host.SetPin(kPolicyPin, pin); },
        LoginState::User);
    host.SetPin(kPolicyPin, "user-pin-43");
}

// Initialisation verifies the officer of an initialised token before anything else: a wrong PIN costs an
// officer's try, and the login of whoever was logged in. The officer's next good login gives the try back.
TEST_F(HostErrors, AWrongOfficerPinCostsInitTokenAnOfficersTryAndTheLogin) {
    IssueToken();
    host.Login(CKU_USER, kUserPin);
    EXPECT_CK(host.InitToken("wrong-officer"), ckePinIncorrect);
    EXPECT_EQ(reader.TriesLeft(0x1111), 14);
    EXPECT_EQ(host.WhoIsLoggedIn(), LoginState::Nobody);
    EXPECT_FALSE(host.Token().IsTokenReady());

    EXPECT_TRUE(host.Reconnect());
    host.Login(CKU_USER, kUserPin);
    host.Logout();
    EXPECT_EQ(reader.TriesLeft(0x1111), 14);
    host.Login(CKU_SO, kOfficerPin);
    EXPECT_EQ(reader.TriesLeft(0x1111), 15);
}

// SetPIN presents the old PIN to the card, which costs a try when it is wrong, also for a logged-in holder.
// The login stays, and its next bracket, presenting the kept PIN, gives the try back.
TEST_F(HostErrors, AWrongOldPinCostsSetPinATryButNotTheLogin) {
    IssueToken();
    struct Case {
        LoginState who;
        u16 key;
    };
    for (const Case& row : {Case{LoginState::Nobody, 0x1112}, Case{LoginState::User, 0x1112},
                            Case{LoginState::Officer, 0x1111}}) {
        SCOPED_TRACE(static_cast<int>(row.who));
        if (row.who != LoginState::Nobody) {
            host.Login(static_cast<CK_USER_TYPE>(row.who),
                       row.who == LoginState::User ? kUserPin : kOfficerPin);
        }
        const int tries = reader.TriesLeft(row.key);
        EXPECT_CK(host.SetPin("wrong-old", "new-pin-1"), ckePinIncorrect);
        EXPECT_EQ(reader.TriesLeft(row.key), tries - 1);
        EXPECT_EQ(host.WhoIsLoggedIn(), row.who);
        if (row.who != LoginState::Nobody) {
            host.InBracket([](ICardAPI&) {});
            EXPECT_EQ(reader.TriesLeft(row.key), tries);
            host.Logout();
        }
    }
    host.Login(CKU_USER, kUserPin);
    EXPECT_EQ(reader.TriesLeft(0x1112), 10);
}

}  // namespace
}  // namespace valcora::test
