// A card that leaves the reader takes the login with it. What comes back, or comes instead, is given nothing
// of the login and is described by nothing until the host tells the token of it: a card can be programmed
// to answer any serial, so only the service's count of insertions and removals tells a reset from a swap.
#include <memory>
#include <tuple>

#include "sim/host/session.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/login_ways.h"
#include "tests/token/support/samples.h"
#include "token/objects/object_caches.h"
#include "token/valcora_token.h"

namespace valcora::test {
namespace {

constexpr const char* kOtherPin = "User-Pin-8";
constexpr u16 kSerialTag = 0x0114;

sim::Bytes& SerialOf(sim::Card& card) {
    return card.State().storage.systemObjects.at(kSerialTag);
}

// The same serial as the card of every way's recipe, and a PIN of its own.
CardRecipe ImpostorOf(const LoginWay& way) {
    CardRecipe recipe = way.recipe;
    recipe.userPin = kOtherPin;
    recipe.officerPin = "Officer-Pin-0815";
    recipe.fingers.clear();
    return recipe;
}

// As a host would, without looking at the reader first.
void LogInDirectly(IToken& token, CK_USER_TYPE userType, std::string_view pin) {
    token.Login(userType, reinterpret_cast<const u8*>(pin.data()), static_cast<u32>(pin.size()));
}

int TriesOf(const sim::Card& card, u16 key) {
    return card.Find({}, key) != nullptr ? card.TriesLeft(key) : -1;
}

std::tuple<int, int, int> AllTries(const sim::Card& card) {
    return {TriesOf(card, kOfficerKey), TriesOf(card, kUserPinKey), TriesOf(card, kFingerKey)};
}

// The calls of a host that has not looked at the reader since the card went.
std::vector<std::pair<const char*, std::function<void(IToken&)>>> DescribingCalls() {
    return {
        {"CheckTokenPresent", [](IToken& token) { token.CheckTokenPresent(); }},
        {"GetTokenInfo",
         [](IToken& token) {
             CK_TOKEN_INFO info{};
             token.GetTokenInfo(&info);
         }},
        {"OpenSession",
         [](IToken& token) {
             auto session = std::make_unique<sim::HostSession>();
             token.OpenSession(session.get(), CKF_SERIAL_SESSION);
             std::ignore = session.release();
         }},
    };
}

void ExpectNothingPresented(Rig& rig, const LoginWay& way) {
    const auto tries = AllTries(rig.card);
    IToken& token = rig.host.Token();
    EXPECT_CK(token.BeginOperation(nullptr, true, true), ckeDeviceRemoved);
    EXPECT_CK(token.BeginOperation(nullptr, false, false), ckeDeviceRemoved);
    EXPECT_CK(LogInDirectly(token, way.userType, kUserPin), ckeDeviceRemoved);
    for (const auto& [name, describe] : DescribingCalls()) {
        SCOPED_TRACE(name);
        const auto& call = describe;
        EXPECT_CK(call(token), ckeDeviceRemoved);
    }
    EXPECT_EQ(AllTries(rig.card), tries);
    ExpectAtRest(rig);
}

TEST(CardSwap, ACardThatAnswersTheSerialAfterARemovalIsGivenNothing) {
    for (const LoginWay& way : AllWays()) {
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        way.LogIn(rig.host);
        sim::Card impostor = InitialisedCard(ImpostorOf(way));
        ASSERT_EQ(SerialOf(impostor), SerialOf(rig.card));
        rig.Insert(impostor);
        ExpectNothingPresented(rig, way);
    }
}

// The card that comes back is the user's own, but nothing can tell it from one that answers like it.
TEST(CardSwap, TheSameCardPutBackIsGivenNothingUntilTheTokenIsTold) {
    for (const LoginWay& way : AllWays()) {
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        way.LogIn(rig.host);
        rig.Reinsert();
        ExpectNothingPresented(rig, way);

        EXPECT_TRUE(rig.host.Connect());
        EXPECT_EQ(rig.host.WhoIsLoggedIn(), LoginState::Nobody);
        way.LogIn(rig.host);
        EXPECT_EQ(VerifiedInBracket(rig), way.keys);
        ExpectAtRest(rig);
    }
}

// The token learns of the removal from the service, not from a transaction that failed.
TEST(CardSwap, ALoginBeforeTheHostHasNoticedGivesTheNewCardNoPin) {
    Rig rig{InitialisedCard()};
    rig.host.OpenSession();
    const sim::Card impostor = InitialisedCard({.userPin = kUserPin, .serial = 2});
    rig.Insert(impostor);

    EXPECT_CK(LogInDirectly(rig.host.Token(), CKU_USER, kUserPin), ckeDeviceRemoved);
    EXPECT_EQ(rig.host.WhoIsLoggedIn(), LoginState::Nobody);
    EXPECT_FALSE(rig.card.IsVerified(kUserPinKey));
    ExpectAtRest(rig);
}

TEST(CardSwap, ABlankCardInPlaceOfTheTokenIsDescribedByNothingOfIt) {
    Rig rig{InitialisedCard()};
    rig.host.Login(CKU_USER, kUserPin);
    rig.Insert(BlankCard(sim::Profile::Standard, 7));
    for (const auto& [name, describe] : DescribingCalls()) {
        SCOPED_TRACE(name);
        const auto& call = describe;
        EXPECT_CK(call(rig.host.Token()), ckeDeviceRemoved);
    }
    EXPECT_FALSE(rig.host.Connect());
    EXPECT_EQ(rig.host.TokenInfo().flags & CKF_TOKEN_INITIALIZED, 0U);
}

// Only the service's count tells a swap from a reset. Where it cannot be asked once the connection has been
// made again, the card in the reader may be another, and gets nothing: whether the next bracket found the
// card reset, or the token itself reset a card that would not clear the login, as one taken out in the
// bracket will not.
TEST(CardSwap, ACardWhoseCountCannotBeReadAfterTheConnectionWasMadeAgainIsGivenNothing) {
    const sim::Card* swapped = nullptr;
    const auto refuseCount = [](Rig& rig) {
        rig.reader.InjectResult(sim::Call::GetStatusChange, sim::kCommunicationError);
    };
    const std::pair<const char*, std::function<void(Rig&)>> reconnections[] = {
        {"by the next bracket",
         [&](Rig& rig) {
             rig.Insert(*swapped);
             refuseCount(rig);
         }},
        {"by the token's reset",
         [&](Rig& rig) {
             rig.host.InBracket([&](ICardAPI&) {
                 rig.Insert(*swapped);
                 refuseCount(rig);
             });
         }},
    };
    for (const LoginWay& way : UserWays()) {
        for (const auto& [name, step] : reconnections) {
            SCOPED_TRACE(way.name + ", " + name);
            const auto& reconnect = step;
            Rig rig{InitialisedCard(way.recipe)};
            way.LogIn(rig.host);
            const sim::Card impostor = InitialisedCard(ImpostorOf(way));
            swapped = &impostor;
            // A bracket whose card went may end with an error.
            std::ignore = OutcomeOf([&] { reconnect(rig); });
            const auto tries = AllTries(rig.card);
            rig.card.ClearLog();

            EXPECT_CK(rig.host.Token().BeginOperation(nullptr, true, true), ckeDeviceRemoved);
            EXPECT_EQ(rig.card.Log().size(), 0u);
            ExpectNothingPresented(rig, way);
            EXPECT_EQ(AllTries(rig.card), tries);
        }
    }
}

// A card that comes back from another program's reset is the same card, and goes on working for every way of
// logging in, with no try spent.
TEST(CardSwap, AResetIsNoRemoval) {
    for (const LoginWay& way : AllWays()) {
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        way.LogIn(rig.host);
        const auto tries = AllTries(rig.card);
        for (int reset = 0; reset < 2; ++reset) {
            rig.reader.ResetCard();
            EXPECT_CK(rig.host.Token().CheckTokenPresent(), ckeOK);
            // An answered challenge ends with the reset.
            if (way.userType == CKU_USER || way.keys.empty()) {
                EXPECT_EQ(VerifiedInBracket(rig), way.keys);
            }
        }
        EXPECT_EQ(AllTries(rig.card), tries);
        ExpectAtRest(rig);
    }
}

// Where the service counts no removal, a reset card that answers another serial is still refused, and the
// login with it: the user's card back in the reader then asks for a new login, and is not sent an empty PIN.
// Both ways to the kept credentials: a verified bracket, and the repair of a folder in one opened without.
TEST(CardSwap, AResetCardThatAnswersAnotherSerialEndsTheLogin) {
    const std::pair<const char*, std::function<void(Rig&)>> paths[] = {
        {"a verified bracket", [](Rig& rig) { rig.host.InBracket([](ICardAPI&) {}); }},
        {"work for the user in an unverified bracket",
         [](Rig& rig) {
             auto& token = dynamic_cast<ValcoraToken&>(rig.host.Token());
             token.WithOperation(Verify::No, Clear::No, [&] { token.Caches().WithUserVerified([] {}); });
         }},
    };
    for (const LoginWay& way : UserWays()) {
        for (const auto& [path, step] : paths) {
            SCOPED_TRACE(way.name + ", " + path);
            const auto& run = step;
            Rig rig{InitialisedCard(way.recipe)};
            way.LogIn(rig.host);
            const auto tries = AllTries(rig.card);
            const sim::Bytes own = SerialOf(rig.card);
            SerialOf(rig.card).back() ^= 0x5A;
            rig.reader.ResetCard();
            EXPECT_CK(run(rig), ckeDeviceRemoved);

            SerialOf(rig.card) = own;
            rig.reader.ResetCard();
            EXPECT_CK(run(rig), ckeQenPinHasChanged);
            EXPECT_EQ(AllTries(rig.card), tries);
            ExpectAtRest(rig);
        }
    }
}

// With nobody logged in, a write to the public zone needs the transport key, which the token presents itself.
// A reset card that answers another serial is not the token's, whatever the service counted: it must not be
// given the installation's transport PIN, which its own transport key would count as a wrong try.
TEST(CardSwap, AResetCardThatAnswersAnotherSerialIsNotGivenTheTransportPin) {
    const std::pair<const char*, std::function<void(Rig&, sim::ObjectHandle)>> writes[] = {
        {"a creation", [](Rig& rig, sim::ObjectHandle) { rig.host.Create(SampleData("another")); }},
        {"a destruction", [](Rig& rig, sim::ObjectHandle data) { rig.host.Destroy(data); }},
    };
    for (const auto& [name, step] : writes) {
        SCOPED_TRACE(name);
        const auto& write = step;
        Rig rig{InitialisedCard()};
        const sim::ObjectHandle data = rig.host.Create(SampleData());
        SerialOf(rig.card).back() ^= 0x5A;
        // A transport key of its own, which counts wrong tries.
        sim::Key& transport = KeyOf(rig.card, kTransportKey);
        transport.secret.back() ^= 0x01;
        transport.tryLimit = transport.triesLeft = 3;
        rig.reader.ResetCard();
        rig.card.ClearLog();

        EXPECT_NE(OutcomeOf([&] { write(rig, data); }), "ckeOK");
        const Bytes verify = Hex("00 20");
        for (const sim::LogEntry& entry : rig.card.Log()) {
            EXPECT_FALSE(sim::StartsWith(verify)(entry.command)) << "a PIN went to the card";
        }
        EXPECT_EQ(rig.tryWatch.SpentOn(kTransportKey), 0) << rig.tryWatch.Describe();
        ExpectAtRest(rig);
    }
}

}  // namespace
}  // namespace valcora::test
