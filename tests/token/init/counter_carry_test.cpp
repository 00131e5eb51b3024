// The card's two counters over an initialisation that is cut off and finished by another: they go on from the
// old token's, and no login of the old token presents its credentials to the new one.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "tests/token/support/card_views.h"
#include "tests/token/support/sweep.h"
#include "valcora/pin_comp.h"

namespace valcora::test {
namespace {

using sim::Fault;

// The counter file: 00 06 00, the PIN-change counter, then the object-change counter's two halves, each
// little-endian. These are well past a new token's, and each half has a value of its own.
constexpr const char* kOldCounters = "00 06 00 41 02 03 04 05";
// Each counter one further, the halves each on its own.
constexpr const char* kNextCounters = "00 06 00 42 03 03 05 05";
constexpr const char* kAfterNextCounters = "00 06 00 43 04 03 06 05";
// A first token whose PIN never changed: its logins saw the PIN-change counter that a new counter file starts
// with.
constexpr const char* kUnchangedPinCounters = "00 06 00 00 02 03 04 05";

sim::Bytes& CounterFileOf(sim::Card& card) {
    return FileOf(card, "QENCARDMOD", 0x4001).data;
}

// An initialised card on which the counters have moved since its token was made. The copies in the master
// file are those of a token before.
sim::Card CardWithAdvancedCounters(const Policy& policy = {}, const char* counters = kOldCounters) {
    sim::Card card = InitialisedCard({.policy = policy});
    CounterFileOf(card) = Hex(counters);
    FileOf(card, {}, 0x1001).data = Hex("00 03 00 05");
    FileOf(card, {}, 0x1002).data = Hex("3F");
    return card;
}

void RemoveApplication(sim::Card& card) {
    std::erase_if(card.Mf().children, [](const sim::File& file) { return file.name == "QENPKCS"; });
}

void SaveCopies(sim::Card& card, const char* objects, std::optional<u8> pins) {
    FileOf(card, {}, 0x1001).data = Hex(objects);
    std::erase_if(card.Mf().children, [](const sim::File& file) { return file.id == 0x1002; });
    if (pins) {
        sim::File saved = FileOf(card, {}, 0x1001);
        saved.id = 0x1002;
        saved.data = {*pins};
        card.Mf().children.push_back(saved);
    }
}

// What a run leaves that got past writing its token record without the final flag.
void Unfinish(sim::Card& card) {
    const u32 flags = StoredFlagsOf(card) & ~u32{CKF_TOKEN_INITIALIZED};
    std::copy_n(ByteWriter{}.U32Le(flags).View().begin(), 4,
                FileOf(card, "QENPKCS", 0xC000).data.begin() + 96);
}

// States that a cut-off run leaves, made by hand, and the counters that the next run writes.
TEST(InitToken, ContinuesTheCountersFromWhatARunThatWasCutOffLeft) {
    struct Case {
        const char* name;
        std::function<void(sim::Card&)> leave;
        const char* counters;
    };
    const Case cases[] = {
        {"a finished token", [](sim::Card&) {}, kNextCounters},
        {"nothing after the wipe",
         [](sim::Card& card) {
             RemoveApplication(card);
             SaveCopies(card, "02 03 04 05", 0x41);
         },
         kNextCounters},
        {"a counter file that was made and not written",
         [](sim::Card& card) {
             Unfinish(card);
             CounterFileOf(card) = Hex("A5 CA EF 14 39 5E 83 A8");
             SaveCopies(card, "02 03 04 05", 0x41);
         },
         kNextCounters},
        {"a counter file that is waiting for its PIN-change counter",
         [](sim::Card& card) {
             Unfinish(card);
             CounterFileOf(card) = Hex("00 06 00 00 03 03 05 05");
             SaveCopies(card, "02 03 04 05", 0x41);
         },
         kNextCounters},
        {"a counter folder that another process made while the run was cut off",
         [](sim::Card& card) {
             Unfinish(card);
             CounterFileOf(card) = Hex("00 06 00 00 00 00 00 00");
             SaveCopies(card, "02 03 04 05", 0x41);
         },
         kNextCounters},
        {"the counter file that the run wrote",
         [](sim::Card& card) {
             Unfinish(card);
             CounterFileOf(card) = Hex(kNextCounters);
             SaveCopies(card, "02 03 04 05", 0x41);
         },
         kAfterNextCounters},
        {"copies that an older token saved, without the PIN-change counter",
         [](sim::Card& card) {
             RemoveApplication(card);
             SaveCopies(card, "02 03 04 05", std::nullopt);
         },
         "00 06 00 01 03 03 05 05"},
    };
    const sim::Card start = CardWithAdvancedCounters();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Rig rig{start};
        test.leave(rig.card);
        rig.host.Files().VerifySOPin(sim::Pin{kOfficerPin}.data, 16);
        rig.host.InitToken(kOfficerPin);
        EXPECT_EQ(ToHex(CounterFileOf(rig.card)), test.counters);
    }
}

bool Contains(ByteView command, ByteView part) {
    return std::search(command.begin(), command.end(), part.begin(), part.end()) != command.end();
}

// Commands with a path, by the file that they name.
sim::Card::CommandFilter ReadsOrWrites(u8 instruction, ByteView file) {
    return [instruction, file = Bytes(file.begin(), file.end())](ByteView command) {
        return sim::StartsWith({0x80, 0x30, instruction})(command) && Contains(command, file);
    };
}

// Guessing could move a counter back, and going on without the saved copies could lose both. So the run ends
// before the wipe.
TEST(InitToken, WithoutAnAnswerAboutTheOldCountersTheRunEndsBeforeTheWipe) {
    constexpr u8 kRead = 0xB0;
    constexpr u8 kUpdate = 0xD6;
    const struct {
        const char* name;
        sim::Card::CommandFilter command;
    } commands[] = {
        {"the token record's read", ReadsOrWrites(kRead, Hex("8B 81 02 C0 00"))},
        {"the counter file's read", ReadsOrWrites(kRead, ViewOf("QENCARDMOD"))},
        {"the saving of the object-change counter", ReadsOrWrites(kUpdate, Hex("8B 81 02 10 01"))},
        {"the saving of the PIN-change counter", ReadsOrWrites(kUpdate, Hex("8B 81 02 10 02"))},
    };
    const sim::Card start = CardWithAdvancedCounters();
    for (const auto& [name, command] : commands) {
        for (const Fault& fault : {Fault::FailBefore(), Fault::FailAfter(), Fault::Status(0x6F00)}) {
            SCOPED_TRACE(name);
            Rig rig{start};
            rig.card.InjectFault(command, fault);
            EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeDeviceError);
            EXPECT_FALSE(rig.card.FaultPending());
            EXPECT_TRUE(*rig.card.FindDf("QENPKCS") == *start.FindDf("QENPKCS")) << "the old token is gone";
            rig.Reinsert();
            rig.host.InitToken(kOfficerPin);
            EXPECT_EQ(ToHex(CounterFileOf(rig.card)), kNextCounters);
        }
    }
}

// How far a counter is ahead of the old one, modulo its size.
template <class Counter>
Counter StepFrom(Counter before, Counter after) {
    return static_cast<Counter>(after - before);
}

// One step for the run that finished, and one more when the run before it got as far as the new counters.
void ExpectCountersOneOrTwoAhead(sim::Card& card, const char* oldCounters = kOldCounters) {
    const sim::Bytes& file = CounterFileOf(card);
    ASSERT_EQ(file.size(), 8u);
    EXPECT_EQ(ToHex(ByteView{file}.first(3)), "00 06 00");
    const Bytes old = Hex(oldCounters);
    ByteReader before{old};
    ByteReader after{file};
    before.Skip(3);
    after.Skip(3);
    const int pins = StepFrom(before.U8(), after.U8());
    const int low = StepFrom(before.U16Le(), after.U16Le());
    const int high = StepFrom(before.U16Le(), after.U16Le());
    EXPECT_TRUE(pins == 1 || pins == 2) << ToHex(file);
    EXPECT_EQ(low, pins) << ToHex(file);
    EXPECT_EQ(high, pins) << ToHex(file);
}

// The paths by which the card's commands name the keys of a login.
bool NamesAKeyOfALogin(ByteView command) {
    return std::ranges::any_of(
        std::initializer_list<u16>{kOfficerKey, kUserPinKey, kFingerKey},
        [&](u16 key) { return Contains(command, ByteWriter{}.U8(0x8B).U8(2).U16(key).View()); });
}

// A login that is kept learns that the PIN has changed, or learns of the card's removal and ends. At no
// command is a try of either key spent, and no command names them: the officer's PIN would still be right.
// A run that was cut off may have left either key unmade.
void ExpectNothingPresented(sim::Card& card, sim::Host& kept) {
    std::map<u16, int> spent;
    const auto look = [&] {
        for (const u16 key : {kUserPinKey, kOfficerKey}) {
            if (const sim::File* file = card.Find({}, key);
                file != nullptr && file->kind == sim::FileKind::Key) {
                int& most = spent[key];
                most = std::max(most, file->key.tryLimit - file->key.triesLeft);
            }
        }
    };
    look();
    card.ClearLog();
    card.InjectFault([&](ByteView) { return look(), false; }, Fault::FailBefore());
    const std::string outcome = OutcomeOf([&] { UseLogin(kept); });
    card.ClearFaults();
    look();
    if (kept.WhoIsLoggedIn() != LoginState::Nobody) {
        EXPECT_EQ(outcome, "ckeQenPinHasChanged");
    }
    for (const sim::LogEntry& entry : card.Log()) {
        EXPECT_FALSE(NamesAKeyOfALogin(entry.command)) << ToHex(entry.command);
    }
    for (const auto& [key, tries] : spent) {
        EXPECT_EQ(tries, 0) << "key " << std::hex << key;
    }
}

// A run may leave a folder of an unfinished token, which yields only to the officer.
void FinishInitialisation(sim::Host& host) {
    host.Connect();
    OutcomeOf([&] { host.Files().VerifySOPin(sim::Pin{kOfficerPin}.data, 16); });
    host.InitToken(kOfficerPin);
}

// Every command of InitToken fails in turn, and another run finishes it: every other position in this
// process, the others in a new one.
std::size_t SweepInitialisation(const sim::Card& start, const Fault& fault,
                                const std::function<void(sim::Card&)>& expectOfTheToken = {}) {
    std::unique_ptr<sim::Host> keptUser;
    std::unique_ptr<sim::Host> keptOfficer;
    std::size_t runs = 0;
    const Sweep sweep{.prepare =
                          [&](Rig& rig) {
                              keptUser = std::make_unique<sim::Host>(LinkedLibrary(), rig.reader.Name());
                              keptUser->Login(CKU_USER, kUserPin);
                              keptOfficer = std::make_unique<sim::Host>(LinkedLibrary(), rig.reader.Name());
                              keptOfficer->Login(CKU_SO, kOfficerPin);
                          },
                      .operation = [](Rig& rig) { rig.host.InitToken(kOfficerPin); },
                      .check =
                          [&, fault](Rig& rig, const std::string& outcome) {
                              const std::unique_ptr<sim::Host> user = std::move(keptUser);
                              const std::unique_ptr<sim::Host> officer = std::move(keptOfficer);
                              if (fault.outcome == sim::Outcome::Pulled) {
                                  rig.Reinsert();
                              }
                              if (outcome != "ckeOK") {
                                  if (++runs % 2 == 0) {
                                      FinishInitialisation(rig.host);
                                  } else {
                                      sim::Host other = rig.NewHost();
                                      FinishInitialisation(other);
                                  }
                              }
                              ExpectCountersOneOrTwoAhead(rig.card);
                              if (expectOfTheToken) {
                                  expectOfTheToken(rig.card);
                              }
                              for (sim::Host* kept : {user.get(), officer.get()}) {
                                  ExpectNothingPresented(rig.card, *kept);
                              }
                          }};
    return SweepFaults(start, fault, sweep);
}

struct SweepCase {
    const char* name;
    bool withPolicy;
    Fault fault;
    // Another process has written a policy into the master file, which anybody may.
    bool strangersPolicy = false;
};

const SweepCase kSweeps[] = {
    {"RefusedWithoutPolicy", false, Fault::Status(0x6F00)},
    {"ReplyLostWithoutPolicy", false, Fault::FailAfter()},
    {"PulledWithoutPolicy", false, Fault::PullAfter()},
    {"RefusedUnderAPolicy", true, Fault::Status(0x6F00)},
    {"ReplyLostUnderAPolicy", true, Fault::FailAfter()},
    {"PulledUnderAPolicy", true, Fault::PullAfter()},
    {"RefusedUnderAStrangersPolicy", false, Fault::Status(0x6F00), true},
    {"ReplyLostUnderAStrangersPolicy", false, Fault::FailAfter(), true},
    {"PulledUnderAStrangersPolicy", false, Fault::PullAfter(), true},
};

// However the run was cut, the token that the next run finishes takes none of the stranger's grants.
void ExpectNoStrangersGrant(sim::Card& card) {
    EXPECT_FALSE(card.Allows("QENPKCS", std::nullopt, 0x40, {kTransportKey}));
    EXPECT_FALSE(card.Allows({}, kUserPinKey, 0x40, {kTransportKey}));
    EXPECT_NE(KeyOf(card, kUserPinKey).tryLimit, 0);
    EXPECT_NE(KeyOf(card, kOfficerKey).tryLimit, 0);
}

class CountersOverACutInitialisation : public testing::TestWithParam<std::size_t> {};

TEST_P(CountersOverACutInitialisation, GoOnAndEndEveryOldLoginForFree) {
    const SweepCase& sweep = kSweeps[GetParam()];
    // Where the transport key may wipe, a run that does not know whether the old token was finished can wipe
    // it.
    const Policy policy = sweep.withPolicy ? Policy{{"UserMaxAttempts", 5},
                                                    {"AdminMaxAttempts", 7},
                                                    {"UserPinHistoryCount", 2},
                                                    {"AllowCardWipe", 1}}
                                           : Policy{};
    const sim::Card advanced = CardWithAdvancedCounters(policy);
    const sim::Card start = sweep.strangersPolicy ? WithAStrangersPolicy(advanced) : advanced;
    const PolicyInRegistry registry{policy};
    EXPECT_GT(SweepInitialisation(
                  start, sweep.fault,
                  sweep.strangersPolicy ? ExpectNoStrangersGrant : std::function<void(sim::Card&)>{}),
              400u);
}

INSTANTIATE_TEST_SUITE_P(SweepOf, CountersOverACutInitialisation,
                         testing::Range<std::size_t>(0, std::size(kSweeps)),
                         [](const testing::TestParamInfo<std::size_t>& sweep) {
                             return kSweeps[sweep.param].name;
                         });

// The kept logins use the card while the cut-off run has left it, before any run finishes: after the wipe
// they find no counter folder, an empty one, or a new counter file, and the PIN-change counter 0 that they
// saw at login must not pass for the new token's. Before them, a process that connected to the old token asks
// for the object-change counter, which gives a card without the folder one. A run cut off before the wipe
// leaves them the old token.
std::size_t SweepKeptLoginsOverACutInitialisation(const sim::Card& start, const Fault& fault) {
    std::unique_ptr<sim::Host> keptUser;
    std::unique_ptr<sim::Host> keptOfficer;
    std::unique_ptr<sim::Host> connected;
    const Sweep sweep{.prepare =
                          [&](Rig& rig) {
                              keptUser = std::make_unique<sim::Host>(LinkedLibrary(), rig.reader.Name());
                              keptUser->Login(CKU_USER, kUserPin);
                              keptOfficer = std::make_unique<sim::Host>(LinkedLibrary(), rig.reader.Name());
                              keptOfficer->Login(CKU_SO, kOfficerPin);
                              connected = std::make_unique<sim::Host>(LinkedLibrary(), rig.reader.Name());
                              connected->Connect();
                          },
                      .operation = [](Rig& rig) { rig.host.InitToken(kOfficerPin); },
                      .check =
                          [&](Rig& rig, const std::string& outcome) {
                              const std::unique_ptr<sim::Host> user = std::move(keptUser);
                              const std::unique_ptr<sim::Host> officer = std::move(keptOfficer);
                              const std::unique_ptr<sim::Host> other = std::move(connected);
                              const sim::File* application = rig.card.FindDf("QENPKCS");
                              const bool wiped =
                                  application == nullptr || !(*application == *start.FindDf("QENPKCS"));
                              if (outcome != "ckeOK" && wiped) {
                                  u32 objects = 0;
                                  OutcomeOf([&] { other->Files().GetObjectChangeCounter(&objects); });
                                  for (sim::Host* kept : {user.get(), officer.get()}) {
                                      ExpectNothingPresented(rig.card, *kept);
                                  }
                              }
                              if (outcome != "ckeOK") {
                                  FinishInitialisation(rig.host);
                              }
                              ExpectCountersOneOrTwoAhead(rig.card, kUnchangedPinCounters);
                              for (sim::Host* kept : {user.get(), officer.get()}) {
                                  ExpectNothingPresented(rig.card, *kept);
                              }
                          }};
    return SweepFaults(start, fault, sweep);
}

TEST(InitToken, CutOffAfterItsWipeTakesNoTryFromALoginThatSawTheFirstPinChangeCounter) {
    const sim::Card start = CardWithAdvancedCounters({}, kUnchangedPinCounters);
    for (const Fault& fault : {Fault::Status(0x6F00), Fault::FailAfter()}) {
        EXPECT_GT(SweepKeptLoginsOverACutInitialisation(start, fault), 400u);
    }
}

}  // namespace
}  // namespace valcora::test

namespace valcora::test {
namespace {

// Other software erases as it knows how: it moves the PIN-change counter and deletes the application, but
// leaves the copies in the master file as the last initialisation here saved them. The next token's counters
// go on from those copies, and its InitPIN brings the PIN-change counter back to what a login of the old
// token saw. Each counter folder has a card id of its own, and the kept login ends at no cost of a try.
TEST(InitToken, AfterAnEraseByOtherSoftwareNoLoginOfTheOldTokenSpendsATry) {
    Rig rig{InitialisedCard()};
    sim::Host kept = rig.NewHost();
    kept.Login(CKU_USER, kUserPin);
    // The new officer has the same PIN: the login would go on, on a token that it was never given for.
    sim::Host keptOfficer = rig.NewHost();
    keptOfficer.Login(CKU_SO, kOfficerPin);
    const Bytes seen = CounterFileOf(rig.card);

    ++CounterFileOf(rig.card).at(3);
    RemoveApplication(rig.card);

    rig.host.InitToken(kOfficerPin);
    rig.host.Login(CKU_SO, kOfficerPin);
    rig.host.InitPin(kNewPin);
    rig.host.Logout();
    ASSERT_EQ(CounterFileOf(rig.card).at(3), seen.at(3)) << "the counter no longer comes back";

    ASSERT_EQ(kept.WhoIsLoggedIn(), LoginState::User);
    EXPECT_CK(UseLogin(kept), ckeQenPinHasChanged);
    EXPECT_CK(UseLogin(kept), ckeQenPinHasChanged);
    ASSERT_EQ(keptOfficer.WhoIsLoggedIn(), LoginState::Officer);
    EXPECT_CK(UseLogin(keptOfficer), ckeQenPinHasChanged);
    EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), KeyOf(rig.card, kUserPinKey).tryLimit);
    rig.host.Login(CKU_USER, kNewPin);
}

// A token made by other software, or by this library before it saved the PIN-change counter, has no copy of
// it in the master file, and the token's objects may fill the card. The copy is made once the wipe has freed
// the memory, and the PIN-change counter goes on. Meanwhile the next folder's card id ends the kept logins.
TEST(InitToken, AFullCardWithoutTheCopyOfThePinChangeCounterCanStillBeMadeAnewOrErased) {
    const auto fill = [](sim::Card& card) {
        std::erase_if(card.Mf().children, [](const sim::File& file) { return file.id == 0x1002; });
        card.State().storage.memory -= card.FreeMemory();
    };
    const sim::Card start = CardWithAdvancedCounters();
    for (const bool erase : {false, true}) {
        SCOPED_TRACE(erase ? "erased" : "made anew");
        Rig rig{start};
        sim::Host kept = rig.NewHost();
        kept.Login(CKU_USER, kUserPin);
        fill(rig.card);
        rig.host.Files().VerifySOPin(sim::Pin{kOfficerPin}.data, 16);
        if (erase) {
            rig.host.Files().RemoveCardApplication();
            EXPECT_EQ(rig.card.FindDf("QENPKCS"), nullptr);
            EXPECT_EQ(ToHex(FileOf(rig.card, {}, 0x1002).data), "42");
        }
        rig.host.InitToken(kOfficerPin);
        EXPECT_EQ(ToHex(CounterFileOf(rig.card)), erase ? "00 06 00 43 03 03 05 05" : kNextCounters);
        rig.host.Login(CKU_SO, kOfficerPin);
        rig.host.InitPin(kNewPin);
        EXPECT_CK(UseLogin(kept), ckeQenPinHasChanged);
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), KeyOf(rig.card, kUserPinKey).tryLimit);
    }
}

}  // namespace
}  // namespace valcora::test
