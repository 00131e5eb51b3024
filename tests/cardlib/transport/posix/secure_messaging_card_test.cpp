// Secure messaging against the simulated card, whose side shares no code with the library's.
#include "sim/card/card.h"
#include "tests/cardlib/transport/talker_fixture.h"

namespace valcora::test {
namespace {

const Bytes kKeys = Hex("0123456789ABCDEF FEDCBA9876543210 89ABCDEF01234567 76543210FEDCBA98");
// Sixteen steps on, the low three bytes overflow into the top one, as 0x12FFFFFF is followed by
// 0x13000000.
constexpr u32 kStartValue = 0x12FFFFF0;

// An extended-length command: size 8 gives 80 12 01 80, then 00 00 08, eight bytes of 80, and 00
// 14 for the 20 bytes expected.
Bytes HashCommand(u16 size) {
    const SecureBytes command = ByteWriter{}.U32(0x80120180).U8(0).U16(size).Fill(size, 0x80).U16(20).Take();
    return {command.begin(), command.end()};
}

// keysFirst decides whether the keys are set before or after connecting, and so whether the probe
// is protected. The reader is built from the card, which must therefore be declared before it.
struct Session {
    Session(sim::Profile profile, bool roll, bool keysFirst) : card(profile) {
        card.SetSecureMessaging(kKeys, kStartValue, roll);
        talker.SetReaderName(reader.Name().c_str());
        if (!keysFirst) {
            talker.Connect(TirelLib::kProtocolT1, true, true);
        }
        talker.SetSecureMessaging(kKeys.data(), 32, ByteWriter{}.U32(kStartValue).View().data(), 4, roll,
                                  nullptr, nullptr);
        if (keysFirst) {
            talker.Connect(TirelLib::kProtocolT1, true, true);
        }
    }

    sim::Card card;
    sim::Reader reader{card};
    PcscTalker talker{false};
};

void ExpectTheAnswersOfAClearSession(sim::Profile profile, bool roll, bool keysFirst) {
    Session session{profile, roll, keysFirst};
    // The probe is protected too, once the keys are there.
    ASSERT_EQ(session.card.Log().size(), 3U);
    EXPECT_EQ(session.card.Log()[1].command[0], keysFirst ? 0x0C : 0x00);

    std::vector<Bytes> commands = {Hex("00A4000C"), Hex("00CA0116 000000"), Hex("00A4020C 000002 7777"),
                                   Hex("00CA7777 000000")};
    // From 120 to 247 bytes, the MACs of old and new cards differ.
    for (const int size : {1, 8, 119, 120, 200, 247, 248, 500}) {
        commands.push_back(HashCommand(static_cast<u16>(size)));
    }
    // This card gets the same plain commands in the same order, so its state follows the first
    // card's and its replies serve as the reference. The assertion stops at the first difference,
    // after which the two could no longer be compared.
    sim::Card inTheClear{profile};
    for (const Bytes& command : commands) {
        ASSERT_EQ(Exchange(session.talker, command), ToHex(inTheClear.Exchange(command).reply))
            << ToHex(command);
        EXPECT_EQ(session.card.Log().back().command[0] & 0x0C, 0x0C);
    }
    EXPECT_EQ(session.card.Log().back().Status(), 0x9000);

    // So do the MACs of replies with that much data.
    const Bytes challenge = Hex(Exchange(session.talker, Hex("00840000 000080")));
    EXPECT_EQ(ToHex(challenge), ToHex(session.card.State().session.challenge) + " 90 00");
    // The 0x80 bytes asked for are 128, plus two of status.
    EXPECT_EQ(challenge.size(), 130U);
}

TEST(SecureMessagingWithCard, GivesTheAnswersOfAClearSession) {
    for (const sim::Profile profile : {sim::Profile::Standard, sim::Profile::Old}) {
        for (const bool roll : {false, true}) {
            for (const bool keysFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << "old " << (profile == sim::Profile::Old) << ", roll "
                                                << roll << ", keys first " << keysFirst);
                ExpectTheAnswersOfAClearSession(profile, roll, keysFirst);
            }
        }
    }
}

TEST(SecureMessagingWithCard, NoticesAReplayedReply) {
    // Both commands are the same, so in the clear the first reply would suit the second as well.
    // What gives it away is its MAC, which belongs to an earlier exchange.
    Session session{sim::Profile::Standard, false, false};
    Exchange(session.talker, HashCommand(8));
    session.card.InjectFault(0, sim::Fault::Reply(session.card.Log().back().response.reply));
    EXPECT_TALKER_ERROR(Exchange(session.talker, HashCommand(8)), SecureMessagingError);
}

}  // namespace
}  // namespace valcora::test
