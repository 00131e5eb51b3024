// The transport key's PIN is the installation's, so the card's rights under it are every program's that is
// given them. A connection hands them to nobody: the transport key is verified only inside the card
// transaction whose write needs it, and the transaction ends with it cleared.
#include <algorithm>
#include <functional>

#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/login_ways.h"
#include "tests/token/support/rig.h"
#include "tests/token/support/samples.h"

namespace valcora::test {
namespace {

// The verification type is kept for a user who may give either.
sim::Card PinOrFingerCard() {
    return InitialisedCard({.profile = sim::Profile::Biometric, .policy = {{"UserKeyType", 4}}});
}

struct NobodysWork {
    const char* name;
    std::function<void(Rig&)> run;
};

// What a host with nobody logged in does to the card; each one writes the counter file, or the master file.
// The user's ways of logging in that set up the card's ticket key, which presents the transport key itself.
std::vector<LoginWay> TicketWays() {
    std::vector<LoginWay> ways = UserWays();
    std::erase_if(ways, [](const LoginWay& way) { return !way.answer.byTicket; });
    return ways;
}

// The clear of the transport key, which the card may refuse like any other command.
bool ClearsTheTransportKey(ByteView command) {
    const Bytes clear = Hex("80 28 01 00 00 00 04 00 00 00 01");
    return std::search(command.begin(), command.end(), clear.begin(), clear.end()) != command.end();
}

const NobodysWork kNobodysWork[] = {
    {"connect", [](Rig& rig) { rig.host.Reconnect(); }},
    {"create", [](Rig& rig) { rig.host.Create(SampleCertificate("public")); }},
    {"update",
     [](Rig& rig) {
         rig.host.Update(rig.host.Create(SampleCertificate("public")), {sim::Text(CKA_LABEL, "renamed")});
     }},
    {"destroy", [](Rig& rig) { rig.host.Destroy(rig.host.Create(SampleCertificate("public"))); }},
    // The file that the master file lacks is made there.
    {"verification type",
     [](Rig& rig) {
         RemoveFile(rig.card, {}, 0x1000);
         const u8 finger = 3;
         rig.host.Files().SetVerificationType(&finger, 1);
         EXPECT_EQ(FileOf(rig.card, {}, 0x1000).data, Bytes{finger});
     }},
};

TEST(TransportKey, IsLeftVerifiedByNoWorkWithoutALogin) {
    const sim::Card start = PinOrFingerCard();
    for (const NobodysWork& work : kNobodysWork) {
        SCOPED_TRACE(work.name);
        Rig rig{start};
        EXPECT_FALSE(rig.card.IsVerified(kTransportKey)) << "after Connect";
        work.run(rig);
        ExpectAtRest(rig);
    }
}

// Each process presents the key where its own write needs it, so a reset by another one, which drops every
// key's verified state, costs it nothing.
TEST(TransportKey, AResetByAnotherProgramCostsNoPublicWork) {
    const sim::Card start = PinOrFingerCard();
    for (const NobodysWork& work : kNobodysWork) {
        SCOPED_TRACE(work.name);
        Rig rig{start};
        sim::Host other = rig.NewHost();
        rig.card.InjectFault(0, sim::Fault::ResetAfter());
        OutcomeOf([&] { other.List(); });
        rig.card.ClearFaults();
        EXPECT_CK(work.run(rig), ckeOK);
        EXPECT_CK(other.Destroy(other.Create(SampleData("other's"))), ckeOK);
        ExpectAtRest(rig);
    }
}

// A card issued with a transport PIN of its own refuses the installation's, and each refusal costs one of its
// tries: a login that sets up the card's ticket key gives it no more than any other work since Connect, or
// logins alone would lock the key.
TEST(TransportKey, ThatTheCardRefusedIsNotPresentedAgainAtEachLogin) {
    for (const LoginWay& way : TicketWays()) {
        SCOPED_TRACE(way.name);
        sim::Card start = InitialisedCard(way.recipe);
        sim::Key& transport = FileOf(start, {}, kTransportKey).key;
        transport.secret = Bytes{'O', 't', 'h', 'e', 'r', '-', 'P', 'I', 'N'};
        transport.tryLimit = transport.triesLeft = 10;
        Rig rig{start};
        const int tries = rig.card.TriesLeft(kTransportKey);
        for (int login = 0; login < 3; ++login) {
            way.LogIn(rig.host, login != 0);
            EXPECT_CK(UseLogin(rig.host), ckeOK);
            rig.host.Logout();
        }
        EXPECT_GE(rig.card.TriesLeft(kTransportKey), tries - 1);
        ExpectAtRest(rig);
    }
}

// The clear at the end of the ticket key's set-up may be refused like any other. The key must then go at the
// end of the transaction all the same, or every program on the reader would find it verified.
TEST(TransportKey, ARefusedClearAfterTheTicketKeysSetUpStillLeavesItUnverified) {
    for (const LoginWay& way : TicketWays()) {
        SCOPED_TRACE(way.name);
        Rig rig{InitialisedCard(way.recipe)};
        rig.card.InjectFault(ClearsTheTransportKey, sim::Fault::Status(0x6F00));
        static_cast<void>(OutcomeOf([&] { way.LogIn(rig.host); }));
        rig.card.ClearFaults();
        ExpectAtRest(rig);
    }
}

// A refused clear of the transport key is made good by a reset, which drops the key. The next transaction
// must present it again for its own write, where it would otherwise take the key for verified still and fail.
TEST(TransportKey, ARefusedClearCostsTheNextPublicWorkNothing) {
    const sim::Card start = PinOrFingerCard();
    for (const NobodysWork& work : kNobodysWork) {
        SCOPED_TRACE(work.name);
        Rig rig{start};
        rig.card.InjectFault(ClearsTheTransportKey, sim::Fault::Status(0x6F00));
        static_cast<void>(OutcomeOf([&] { rig.host.Create(SampleData("first")); }));
        ASSERT_FALSE(rig.card.FaultPending());
        rig.card.ClearFaults();
        EXPECT_FALSE(rig.card.IsVerified(kTransportKey));
        EXPECT_CK(work.run(rig), ckeOK);
        ExpectAtRest(rig);
    }
}

}  // namespace
}  // namespace valcora::test
