// What tests rely on besides the card's commands: saving, inspection and faults.
#include <unistd.h>

#include "tests/sim/card/card_fixture.h"

namespace valcora::test {
namespace {

using sim::Fault;
using sim::Outcome;

class CardInstrument : public SimulatedCard {
protected:
    // Leaves one of every kind of content on the card.
    void Fill() {
        // The finger key 1122 needs this profile, since a standard card refuses to create one.
        Issue(sim::Profile::Biometric);
        CreatePin("1112", "1234", "80810182 A0810A 8903001111 8903001112 B48100 94810102");
        EXPECT_DONE(Send("80340100", "8C020005"));
        // Uses up one of three tries, so the card holds a counter below its limit.
        EXPECT_REPLY(Verify("1112", "0000"), "63C2");
        EXPECT_DONE(Create("08", "1122 0000 03 EA 00 02 EA0B 84014D 8103A1A2A3 8201B1"));
        // Comes before KEYS is created, which is why KEYS and its files are listed as inactive and
        // the earlier ones are not.
        ActivateMf();
        EXPECT_DONE(CreateDf("KEYS", "1000"));
        EXPECT_DONE(Create("08", "8201 0200 0A C0 80 04 C107 9003010001 9300 808101A0 AF8105 890302A201"));
        EXPECT_DONE(Send("80460100", "8201 0000"));
        EXPECT_DONE(Create("06", "B000 0002 0003"));
        EXPECT_DONE(Send("00E20000", "0102"));
        EXPECT_DONE(Create("10", "EEEE 0000 0064"));
        EXPECT_DONE(Send("00DA02C0", "07"));
        EXPECT_DONE(Create("01", "0100 0000 0004"));
        EXPECT_DONE(Send("8030D600", "8A04" + Text("KEYS") + "8B020100 8C020001 8D0155"));
    }
};

TEST_F(CardInstrument, LoadsWhatItSavedAndNothingElse) {
    Fill();
    // The process number keeps test runs that go on at the same time from sharing a file.
    const std::string path = testing::TempDir() + "valcora-card-" + std::to_string(getpid());
    card.SaveToFile(path);
    const sim::Card loaded = sim::Card::LoadFromFile(path);
    unlink(path.c_str());
    // Storage survives the file and verified keys do not: a loaded card is like one that was just
    // inserted.
    EXPECT_TRUE(loaded.State().storage == card.State().storage);
    EXPECT_TRUE(loaded.VerifiedKeys().empty());
    // Lists 0001 and 001E as well, which Fill does not create: they come with the card.
    EXPECT_EQ(Describe(loaded.Mf()),
              "3F00 DF 0 01:any(0001,1111) 02:any(0001,1111) 04:any(0001,1111) 10:always 40:never\n"
              "  0001 PIN tries 0 82:any(0001) 40:never\n"
              "  001E linear 1x5 01:always 02:never 04:never 40:never\n"
              "  1112 PIN tries 3 82:any(1111,1112)+secured+once\n"
              "  1122 fingers tries 3\n"
              "  KEYS DF 4096 inactive\n"
              "    8201 private RSA 512 tries 10 inactive A0:all(KEYS/A201)\n"
              "    B000 cyclic 3x2 inactive\n"
              "    EEEE objects 100 inactive\n"
              "    0100 transparent 4 inactive\n");

    const Bytes saved = card.Save();
    // One missing byte must be an error and not yield a card with part of its content.
    EXPECT_THROW(sim::Card::Load(ByteView(saved).first(saved.size() - 1)), std::runtime_error);
    EXPECT_THROW(sim::Card::LoadFromFile(path), std::runtime_error);
}

// Before or after decides whether the file comes into being. The kind of fault decides about the
// session: pulling or resetting the card ends the verification, while a mere failure leaves it. A
// status fault answers in place of running the command, so nothing is created.
TEST_F(CardInstrument, AFaultStrikesOnceBeforeOrAfterItsCommand) {
    const struct {
        Fault fault;
        Outcome outcome;
        bool created;
        bool stillVerified;
    } cases[] = {
        {Fault::FailBefore(), Outcome::Failed, false, true},
        {Fault::FailAfter(), Outcome::Failed, true, true},
        {Fault::PullBefore(), Outcome::Pulled, false, false},
        {Fault::PullAfter(), Outcome::Pulled, true, false},
        {Fault::ResetBefore(), Outcome::Reset, false, false},
        {Fault::ResetAfter(), Outcome::Reset, true, false},
        {Fault::Status(0x6581), Outcome::Answered, false, true},
    };
    // Each case starts from this copy, without the files of the case before and with the transport
    // PIN verified.
    const sim::Card snapshot = card;
    for (const auto& expected : cases) {
        card = snapshot;
        // The 1 lets one matching command pass. The first Create succeeds, the selection does not
        // match, and the second Create is struck.
        card.InjectFault(sim::StartsWith({0x00, 0xE0}), expected.fault, 1);
        EXPECT_DONE(Create("01", "0100 0000 0001"));
        EXPECT_DONE(Send("00A4000C", "3F00"));
        EXPECT_TRUE(card.FaultPending());
        // Only an answered command has reply bytes. For the other outcomes the reply is empty, and
        // the log tells them apart.
        EXPECT_REPLY(Create("01", "0200 0000 0001"), expected.outcome == Outcome::Answered ? "6581" : "");
        EXPECT_FALSE(card.FaultPending());
        EXPECT_EQ(card.Log().back().response.outcome, expected.outcome);
        EXPECT_EQ(card.Find("", 0x0200) != nullptr, expected.created);
        EXPECT_EQ(card.IsVerified(0x0001), expected.stillVerified);
    }
}

TEST_F(CardInstrument, ARefusedCommandChangesNothingButARetryCounter) {
    Fill();
    // A copy, because card is overwritten in the loop. The log starts where Fill issued its card,
    // so the replay has to begin with a new card of the same profile.
    const std::vector<sim::LogEntry> session = card.Log();
    sim::Card before({.profile = sim::Profile::Biometric, .readyMadeRsaKeys = true});
    for (const sim::LogEntry& entry : session) {
        for (std::size_t i = 0; i < entry.command.size(); ++i) {
            // Flips one bit at a time in every byte of each command, so a command of 7 bytes gives
            // 21 damaged ones. Each of them meets the card as it was just before the intact
            // command.
            for (const int flipped : {0x01, 0x10, 0x80}) {
                Bytes damaged = entry.command;
                damaged[i] ^= static_cast<u8>(flipped);
                card = before;
                card.Exchange(damaged);
                const u16 status = card.Log().back().Status();
                // The mask drops the count, so 63C2 and 63C0 both pass as a failed attempt that
                // may have lowered a counter. Damage that still makes a valid command answers 9000
                // and may change anything.
                const bool mayChange = status == 0x9000 || (status & 0xFFF0) == 0x63C0;
                EXPECT_TRUE(mayChange || card.State().storage == before.State().storage) << ToHex(damaged);
            }
        }
        // The intact command moves the reference card on, so the next one meets the state it had
        // in Fill.
        before.Exchange(entry.command);
    }
}

}  // namespace
}  // namespace valcora::test
