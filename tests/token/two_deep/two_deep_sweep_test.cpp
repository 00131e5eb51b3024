// Two faults in a row. A command of a login, a PIN change, InitPIN or InitToken is refused, loses its reply
// or loses the card; then so does a command of what a host does next; then the hosts carry on. After every
// step the card holds nobody verified outside a bracket (but an officer who answers challenges and is logged
// in), no command has spent a try that a wrong PIN from a host does not explain, and neither of the card's
// counters has gone back.
//
// The everyday form fails every command of the first operation, and the first two of each next step. Built
// with VALCORA_LONG_TESTS (token_two_deep_long_tests, label long), it fails every command of both.
#include <algorithm>
#include <map>

#include "sim/host/signature.h"
#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/sweep.h"

namespace valcora::test {
namespace {

#ifdef VALCORA_LONG_TESTS
constexpr bool kLong = true;
#else
constexpr bool kLong = false;
#endif

enum class Way { Refused, ReplyLost, Pulled };

constexpr Way kWays[] = {Way::Refused, Way::ReplyLost, Way::Pulled};

const char* NameOf(Way way) {
    switch (way) {
        case Way::Refused:
            return "refused";
        case Way::ReplyLost:
            return "reply lost";
        case Way::Pulled:
            return "card pulled";
    }
    return "";
}

// A refusal that names no reason the token could act on.
sim::Fault FaultOf(Way way) {
    switch (way) {
        case Way::Refused:
            return sim::Fault::Status(0x6F00);
        case Way::ReplyLost:
            return sim::Fault::FailAfter();
        case Way::Pulled:
            return sim::Fault::PullAfter();
    }
    return {};
}

constexpr const char* kKeyLabel = "signing";

struct Counters {
    u8 pinChanges;
    u32 objectChanges;
};

std::optional<Counters> CountersOf(const sim::Card& card) {
    const sim::File* file = card.Find("QENCARDMOD", 0x4001);
    if (file == nullptr || file->data.size() < 8) {
        return std::nullopt;
    }
    ByteReader reader{file->data};
    reader.Skip(3);
    const u8 pinChanges = reader.U8();
    return Counters{pinChanges, reader.U32Le()};
}

// The card, the host whose steps fail (the rig's), another process's host with the user logged in, and what
// the people know.
struct World {
    explicit World(const sim::Card& start) : rig(start), other(rig.NewHost()) {}

    Rig rig;
    sim::Host other;
    std::string userPin = kUserPin;
    std::string officerPin = kOfficerPin;
    bool cardOut = false;
    // An InitToken failed, and none has succeeded since: the counters are the next one's to set right.
    bool tokenUnfinished = false;
    // A token made anew has no user PIN yet.
    bool userPinMissing = false;
    // The policy of the step refuses the PIN that it is given.
    bool pinRefused = false;
    std::string steps;  // What has happened, for a failure's trace.
    std::optional<Counters> highest;
    // Tries that a wrong PIN from a host may have spent.
    std::map<u16, int> allowed;

    // The host gives this PIN for that key: if it is not the card's, it may cost one try.
    void Gives(u16 key, const std::string& pin) {
        const sim::File* file = rig.card.Find({}, key);
        if (!cardOut && file != nullptr && TextOf(file->key.secret) != pin) {
            ++allowed[key];
        }
    }
};

using Work = std::function<void(World&)>;

struct Step {
    std::string name;
    Work run;
    // Whom the step may leave as the people know them, given its outcome.
    std::function<void(World&, bool succeeded)> learn;
};

bool IsPinOperation(const std::string& outcome) {
    return outcome == "ckePinInvalid" || outcome == "ckePinLenRange";
}

// A key that the card holds verified between operations belongs to a login that a host believes in, even
// where the command that would have cleared it is the one that failed: the token resets the card then.
void ExpectSound(World& world) {
    SCOPED_TRACE("after " + world.steps);
    Rig& rig = world.rig;
    if (!world.cardOut) {
        const auto believed = [&](LoginState state) {
            return rig.host.WhoIsLoggedIn() == state || world.other.WhoIsLoggedIn() == state;
        };
        if (!believed(LoginState::User)) {
            EXPECT_FALSE(rig.card.IsVerified(kUserPinKey)) << "the user's PIN is left verified";
            EXPECT_FALSE(rig.card.IsVerified(kFingerKey)) << "the user's finger is left verified";
        }
        if (!believed(LoginState::Officer)) {
            EXPECT_FALSE(rig.card.IsVerified(kOfficerKey)) << "the officer is left verified";
        }
    }
    for (const u16 key : {kOfficerKey, kUserPinKey, kFingerKey}) {
        EXPECT_LE(rig.tryWatch.SpentOn(key), world.allowed[key])
            << "tries spent that no wrong PIN from a host explains:\n"
            << rig.tryWatch.Describe();
    }
    if (world.tokenUnfinished) {
        return;
    }
    const std::optional<Counters> counters = CountersOf(rig.card);
    ASSERT_TRUE(counters) << "a finished token without its counters";
    if (world.highest) {
        EXPECT_GE(counters->pinChanges, world.highest->pinChanges) << "the PIN-change counter went back";
        EXPECT_GE(counters->objectChanges, world.highest->objectChanges) << "the object counter went back";
    }
    if (world.highest) {
        world.highest = {std::max(counters->pinChanges, world.highest->pinChanges),
                         std::max(counters->objectChanges, world.highest->objectChanges)};
    } else {
        world.highest = counters;
    }
}

using Fault = std::optional<std::pair<Way, std::size_t>>;

struct Ran {
    bool struck;  // Or had no fault to meet.
    std::string outcome;
};

// Runs a step with a fault at one of its commands, if any, and checks the world after it.
Ran RunStep(World& world, const Step& step, Fault fault) {
    Rig& rig = world.rig;
    if (world.cardOut) {
        rig.Reinsert();
        world.cardOut = false;
    }
    rig.card.ClearLog();
    if (fault) {
        rig.card.InjectFault(fault->second, FaultOf(fault->first));
    }
    const std::string outcome = OutcomeOf([&] { step.run(world); });
    const bool struck = fault && !rig.card.FaultPending();
    rig.card.ClearFaults();
    if (struck && fault->first == Way::Pulled) {
        world.cardOut = true;
    }
    const Bytes failed = struck ? rig.card.Log().at(fault->second).command : Bytes{};
    const std::string said =
        step.name +
        (struck
             ? std::string{", "} + NameOf(fault->first) + " at its command " + std::to_string(fault->second) +
                   ", " + ToHex(ByteView{failed}.first(std::min<std::size_t>(failed.size(), 4)))
             : std::string{}) +
        ", which ended in " + outcome;
    if (struck && !world.pinRefused) {
        EXPECT_FALSE(IsPinOperation(outcome)) << "a failure of the card is blamed on the PIN: " << said;
    }
    if (step.learn) {
        step.learn(world, outcome == "ckeOK");
    }
    world.steps += (world.steps.empty() ? "" : "; ") + said;
    ExpectSound(world);
    // The look at the locks takes its time: the steps without a fault are looked at once, when all have run.
    if (fault) {
        ExpectNothingHeld(rig.reader, rig.host);
    }
    return {!fault || struck, outcome};
}

// Logs the rig's host in anew as that user, with the PIN that the people know.
void LogIn(World& world, CK_USER_TYPE type) {
    sim::Host& host = world.rig.host;
    if (host.WhoIsLoggedIn() != LoginState::Nobody) {
        host.Logout();
    }
    const std::string& pin = type == CKU_SO ? world.officerPin : world.userPin;
    world.Gives(type == CKU_SO ? kOfficerKey : kUserPinKey, pin);
    host.Login(type, pin);
}

void Sign(sim::Host& host) {
    const sim::ObjectHandle key = host.Find(object_kind::kPrivateKey, kKeyLabel);
    host.Sign(key, sim::Sha256DigestInfo("two faults"));
}

// What a host may do after a PIN operation.
std::vector<Step> NextAfterPinWork() {
    return {
        {"the host's login as the user", [](World& world) { LogIn(world, CKU_USER); }, {}},
        {"the host's bracket", [](World& world) { UseLogin(world.rig.host); }, {}},
        {"the other's bracket", [](World& world) { UseLogin(world.other); }, {}},
        {"the other's signature", [](World& world) { Sign(world.other); }, {}},
        {"the host's logout", [](World& world) { world.rig.host.Logout(); }, {}},
    };
}

void InitToken(World& world) {
    world.rig.host.InitToken(world.officerPin, kTokenLabel);
}

// A folder that is left of an unfinished token yields only to the officer, who then tries again.
void InitTokenAgain(World& world) {
    sim::Host& host = world.rig.host;
    if (OutcomeOf([&] { InitToken(world); }) == "ckeOK") {
        return;
    }
    world.Gives(kOfficerKey, world.officerPin);
    OutcomeOf([&] {
        host.Files().VerifySOPin(sim::Pin{world.officerPin}.data, sim::Pin{world.officerPin}.length);
    });
    host.InitToken(world.officerPin, kTokenLabel);
}

void LearnOfInitialisation(World& world, bool succeeded) {
    world.tokenUnfinished = !succeeded;
    world.userPinMissing = true;
}

std::vector<Step> NextAfterInitialisation() {
    return {
        {"another InitToken", InitTokenAgain, LearnOfInitialisation},
        {"the other's bracket", [](World& world) { UseLogin(world.other); }, {}},
        {"the host's login as the officer", [](World& world) { LogIn(world, CKU_SO); }, {}},
    };
}

// Without faults: an unfinished token is finished, both hosts use their logins, and a new process logs in
// with the PINs that the card has.
void Settle(World& world) {
    Rig& rig = world.rig;
    if (world.tokenUnfinished) {
        RunStep(world, {"a last InitToken", InitTokenAgain, LearnOfInitialisation}, std::nullopt);
        ASSERT_FALSE(world.tokenUnfinished) << "the token cannot be initialised again";
    }
    if (world.userPinMissing) {
        world.userPin = kUserPin;
        const Ran made = RunStep(world,
                                 {"the new token's InitPIN",
                                  [](World& settled) {
                                      LogIn(settled, CKU_SO);
                                      settled.rig.host.InitPin(settled.userPin);
                                      settled.rig.host.Logout();
                                  },
                                  {}},
                                 std::nullopt);
        ASSERT_EQ(made.outcome, "ckeOK") << "the new token takes no user PIN";
    }
    RunStep(world, {"the other's next use", [](World& settled) { UseLogin(settled.other); }, {}},
            std::nullopt);
    RunStep(world, {"the host's next use", [](World& settled) { UseLogin(settled.rig.host); }, {}},
            std::nullopt);
    const Ran logins = RunStep(world,
                               {"a new process's logins",
                                [](World& settled) {
                                    sim::Host fresh = settled.rig.NewHost();
                                    fresh.Login(CKU_USER, PinOf(settled.rig.card, kUserPinKey));
                                    fresh.Logout();
                                    fresh.Login(CKU_SO, PinOf(settled.rig.card, kOfficerKey));
                                    fresh.Logout();
                                },
                                {}},
                               std::nullopt);
    EXPECT_EQ(logins.outcome, "ckeOK") << "the card's own PINs do not open the token";
    ExpectNothingHeld(rig.reader, rig.host);
    ExpectNothingHeld(rig.reader, world.other);
}

struct Row {
    std::string name;
    Work prepare;  // Meets no fault.
    Step first;
    std::vector<Step> next;
    Policy policy;                        // In the registry for the whole run,
    bool policyForFirstStepOnly = false;  // or only for the first step, whose PIN it refuses.
};

const sim::Card& CardWithKey() {
    static const sim::Card card = [] {
        Rig rig{InitialisedCard()};
        rig.host.Login(CKU_USER, kUserPin);
        rig.host.GenerateKeyPair(kKeyLabel, 1024);
        return Snapshot(rig.card);
    }();
    return card;
}

void OtherLogsIn(World& world) {
    world.other.Login(CKU_USER, kUserPin);
}

Work ThenHostAs(CK_USER_TYPE type) {
    return [type](World& world) {
        OtherLogsIn(world);
        world.rig.host.Login(type, type == CKU_SO ? kOfficerPin : kUserPin);
    };
}

std::function<void(World&, bool)> Learns(std::string World::*pin) {
    return [pin](World& world, bool succeeded) {
        if (succeeded) {
            world.*pin = kNewPin;
        }
    };
}

Step ChangeByDialog(sim::Answer answer, std::function<void(World&, bool)> learn) {
    return {"SetPIN through the dialog",
            [answer](World& world) {
                sim::LoadPinPrompt().answers = {answer};
                world.rig.host.SetPin(nullptr, nullptr);
            },
            std::move(learn)};
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = [] {
        const sim::Answer userTicket{.pin = kNewPin, .oldPin = kUserPin, .byTicket = true};
        const sim::Answer officerPin{.pin = kNewPin, .oldPin = kOfficerPin};
        const Step userLogin{"the user's login", [](World& world) { LogIn(world, CKU_USER); }, {}};
        const Step officerLogin{"the officer's login", [](World& world) { LogIn(world, CKU_SO); }, {}};
        const Step userChange{"SetPIN",
                              [](World& world) {
                                  world.Gives(kUserPinKey, world.userPin);
                                  world.rig.host.SetPin(world.userPin, kNewPin);
                              },
                              Learns(&World::userPin)};
        const Step officerChange{"the officer's SetPIN",
                                 [](World& world) {
                                     world.Gives(kOfficerKey, world.officerPin);
                                     world.rig.host.SetPin(world.officerPin, kNewPin);
                                 },
                                 Learns(&World::officerPin)};
        const Step initPin{"InitPIN", [](World& world) { world.rig.host.InitPin(kNewPin); },
                           Learns(&World::userPin)};
        const Step initToken{"InitToken", InitToken, LearnOfInitialisation};
        const Policy policy{{"UserMaxAttempts", 5}, {"AdminMaxAttempts", 6}, {"UserPinHistoryCount", 2}};
        return std::vector<Row>{
            {"UserLogin", OtherLogsIn, userLogin, NextAfterPinWork()},
            {"OfficerLogin", OtherLogsIn, officerLogin, NextAfterPinWork()},
            {"SetPinLoggedOut", OtherLogsIn, userChange, NextAfterPinWork()},
            {"SetPinAsUser", ThenHostAs(CKU_USER), userChange, NextAfterPinWork()},
            {"SetPinAsOfficer", ThenHostAs(CKU_SO), officerChange, NextAfterPinWork()},
            {"DialogLoggedOut", OtherLogsIn, ChangeByDialog(userTicket, Learns(&World::userPin)),
             NextAfterPinWork()},
            {"DialogAsUser", ThenHostAs(CKU_USER), ChangeByDialog(userTicket, Learns(&World::userPin)),
             NextAfterPinWork()},
            // With the officer logged in, a ticket changes the user's PIN, and the token reports a failure.
            {"DialogAsOfficerWithUserTicket", ThenHostAs(CKU_SO), ChangeByDialog(userTicket, {}),
             NextAfterPinWork()},
            {"DialogAsOfficer", ThenHostAs(CKU_SO), ChangeByDialog(officerPin, Learns(&World::officerPin)),
             NextAfterPinWork()},
            {"InitPin", ThenHostAs(CKU_SO), initPin, NextAfterPinWork()},
            {"InitTokenWithoutPolicy", OtherLogsIn, initToken, NextAfterInitialisation()},
            {"InitTokenWithPolicy", OtherLogsIn, initToken, NextAfterInitialisation(), policy},
            // Refused, such rules leave nothing behind that would refuse the next InitToken.
            {"InitTokenUnderOfficerRulesNoPinMeets",
             OtherLogsIn,
             initToken,
             NextAfterInitialisation(),
             {{"AdminMinChars", 12}, {"AdminMaxChars", 8}},
             true},
        };
    }();
    return rows;
}

struct Outcome {
    bool firstStruck;
    bool secondStruck;
};

// One run: the first step fails at its command n, the next one as `second` says, and the hosts settle.
Outcome RunOnce(const Row& row, Way firstWay, std::size_t n, const Step& next, Fault second) {
    SCOPED_TRACE(row.name + ": " + NameOf(firstWay) + " at " + std::to_string(n) + ", then " + next.name +
                 (second ? std::string{", "} + NameOf(second->first) + " at " + std::to_string(second->second)
                         : std::string{" without a fault"}));
    EmptyDiskCache();
    const sim::Card& start = CardWithKey();  // Made without the row's policy.
    std::optional<PolicyInRegistry> registered;
    if (!row.policy.empty()) {
        registered.emplace(row.policy);
    }
    World world{start};
    row.prepare(world);
    world.steps = "the preparation";
    ExpectSound(world);
    // The run whose first step meets no fault goes on all the same.
    world.pinRefused = row.policyForFirstStepOnly;
    const bool firstStruck = RunStep(world, row.first, std::pair{firstWay, n}).struck;
    world.pinRefused = false;
    if (row.policyForFirstStepOnly) {
        registered.reset();
    }
    const bool secondStruck = RunStep(world, next, second).struck && second;
    Settle(world);
    return {firstStruck, secondStruck};
}

// The everyday form fails only these commands of the next step.
constexpr std::size_t kEverydaySecondFaults = 2;

class TwoDeep : public testing::TestWithParam<std::tuple<std::size_t, Way>> {};

// Stops at the first run that fails, whose trace says how to replay it.
TEST_P(TwoDeep, LeavesNobodyVerifiedSpendsNoTryAndKeepsTheCounters) {
    const Row& row = Rows().at(std::get<0>(GetParam()));
    const Way firstWay = std::get<1>(GetParam());
    // An initialisation has hundreds of commands: the everyday form fails each one in one of the ways, in
    // turn, and lets the next InitToken finish it.
    const bool lean = !kLong && row.first.name == "InitToken";
    std::size_t n = 0;
    for (bool reached = true; reached && !HasFailure(); ++n) {
        if (lean) {
            if (kWays[n % std::size(kWays)] == firstWay && IsSweptPosition(n / std::size(kWays))) {
                reached = RunOnce(row, firstWay, n, row.next.front(), std::nullopt).firstStruck;
            }
            continue;
        }
        if (!IsSweptPosition(n)) {
            continue;
        }
        for (const Step& next : row.next) {
            reached = RunOnce(row, firstWay, n, next, std::nullopt).firstStruck;
            if (HasFailure()) {
                break;
            }
            for (const Way secondWay : kWays) {
                for (std::size_t m = 0; kLong || m < kEverydaySecondFaults; ++m) {
                    if (!RunOnce(row, firstWay, n, next, std::pair{secondWay, m}).secondStruck ||
                        HasFailure()) {
                        break;
                    }
                }
            }
        }
    }
    if (!HasFailure()) {
        EXPECT_GT(n, 2u) << "the first step sends no command";
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, TwoDeep,
                         testing::Combine(testing::Range<std::size_t>(0, Rows().size()),
                                          testing::ValuesIn(kWays)),
                         [](const testing::TestParamInfo<TwoDeep::ParamType>& param) {
                             std::string way = NameOf(std::get<1>(param.param));
                             std::erase(way, ' ');
                             return Rows().at(std::get<0>(param.param)).name + "_" + way;
                         });

}  // namespace
}  // namespace valcora::test
