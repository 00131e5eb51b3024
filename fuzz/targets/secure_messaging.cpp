// A session of the talker with a card that holds the keys, so that damaged replies also get past the MAC.
//
//     options, then for each command:  form, room, and for each reply:  making, edit, length (2), bytes
#include "sim/card/os/secure_messaging.h"

#include "fuzz/support/input.h"
#include "fuzz/support/talker.h"
#include "fuzz/support/target.h"
#include "sim/card/card.h"
#include "sim/card/os/crypto.h"
#include "sim/reader/scripted_card.h"
#include "tests/support/hex.h"

namespace valcora::fuzz {
namespace {

namespace option {
constexpr u8 kOldCard = 0x01;
constexpr u8 kRollingKeys = 0x02;
constexpr u8 kProtocolT0 = 0x04;
constexpr u8 kInTheClear = 0x08;
constexpr u8 kTinyTrace = 0x10;
}  // namespace option

// How the bytes of the input become a reply.
enum class Making : u8 {
    Honest,           // They are the plain data and status word.
    EditedAfterMac,   // As Honest, with an edit on the way.
    EditedBeforeMac,  // As Honest, but the card edits its data objects.
    Sealed,           // They are the data objects, and get a valid MAC.
    Raw,
    Count,
};

constexpr const char* kKeys = "0123456789ABCDEF FEDCBA9876543210 89ABCDEF01234567 76543210FEDCBA98";
constexpr u32 kStartValue = 0xFFFFFFFA;
constexpr std::size_t kMacObjectSize = 10;
constexpr std::size_t kStatusSize = 2;
constexpr u16 kMaxReplySize = 0x3FF;
constexpr int kMaxCommands = 6;

// The first two may be answered with data, and the last is the short form that only goes in the clear.
constexpr const char* kCommands[] = {"00B00000 000100", "80120180 000003 010203 0014", "00A4000C",
                                     "00D60000 000002 0102", "00A40200 02 1001 10"};

// Only the form of the MAC's own length field, and what follows the MAC, are free to change.
bool KeepsObjectsAndMac(ByteView edited, ByteView genuine) {
    const ByteView objects = genuine.first(genuine.size() - kMacObjectSize);
    const ByteView mac = genuine.last(sim::os::kDesBlockSize);
    return edited.size() >= objects.size() && std::ranges::equal(edited.first(objects.size()), objects) &&
           std::search(edited.begin(), edited.end(), mac.begin(), mac.end()) != edited.end();
}

class KeyHolder {
public:
    KeyHolder(Input& input, u8 options)
        : m_input(input),
          m_channel{test::Hex(kKeys), kStartValue, (options & option::kRollingKeys) != 0},
          m_oldCard((options & option::kOldCard) != 0),
          m_inTheClear((options & option::kInTheClear) != 0) {}

    Bytes Answer(ByteView command) {
        const auto making = static_cast<Making>(m_input.U8() % static_cast<u8>(Making::Count));
        const Edit edit{m_input};
        Bytes bytes = CopyOf(m_input.Take(m_input.U16() & kMaxReplySize));
        m_vouchedFor.reset();
        m_forged = false;
        if (m_inTheClear || making == Making::Raw || bytes.size() < kStatusSize || !Unwraps(command)) {
            return bytes;
        }

        const Bytes status = CopyOf(ByteView{bytes}.last(kStatusSize));
        if (making == Making::Honest || making == Making::EditedAfterMac) {
            m_vouchedFor = bytes;
            bytes = Wrapped(m_channel, bytes);
        } else if (making == Making::EditedBeforeMac) {
            sim::SecureChannel scratch = m_channel;
            bytes = Wrapped(scratch, bytes);
            bytes.resize(bytes.size() - kMacObjectSize);
        }
        const Bytes unedited = bytes;
        if (making == Making::EditedAfterMac || making == Making::EditedBeforeMac) {
            edit.ApplyTo(bytes);
        }
        if (!m_vouchedFor && !bytes.empty()) {
            sim::os::SecureMessaging{m_channel, m_oldCard}.Seal(bytes);
        }
        sim::os::Append(bytes, status);
        m_forged = m_vouchedFor && !KeepsObjectsAndMac(bytes, unedited);
        return bytes;
    }

    // The plain form of the last reply, if that was made by the rules before anything happened to it.
    [[nodiscard]] const std::optional<Bytes>& VouchedFor() const { return m_vouchedFor; }
    [[nodiscard]] bool HasForged() const { return m_forged; }

private:
    bool Unwraps(ByteView command) {
        try {
            Bytes data;
            sim::os::SecureMessaging{m_channel, m_oldCard}.Unwrap(sim::os::Apdu::Parse(command), data);
            return true;
        } catch (const sim::os::Refusal&) {
            return false;
        }
    }

    Bytes Wrapped(sim::SecureChannel& channel, ByteView plain) const {
        const sim::os::Reply reply{CopyOf(plain.first(plain.size() - kStatusSize)),
                                   sim::os::ToU16(plain.last(kStatusSize))};
        return sim::os::SecureMessaging{channel, m_oldCard}.Wrap(reply).data;
    }

    Input& m_input;
    sim::SecureChannel m_channel;
    bool m_oldCard;
    bool m_inTheClear;
    std::optional<Bytes> m_vouchedFor;
    bool m_forged = false;
};

bool Exchanges(const Talker& talker, const KeyHolder& card, Input& input) {
    Bytes command = test::Hex(input.OneOf(kCommands));
    Bytes reply(1 + input.U8() * 3U);
    u32 length = LengthOf(reply);
    if (TirelSendRawApdu(talker.Handle(), command.data(), LengthOf(command), reply.data(), &length) !=
        TirelResult::Ok) {
        return false;
    }
    EXPECT_LE(length, reply.size());
    reply.resize(length);
    EXPECT_FALSE(card.HasForged()) << "an altered reply has passed the MAC";
    if (card.VouchedFor()) {
        EXPECT_EQ(reply, *card.VouchedFor());
    }
    return true;
}

bool Run(ByteView bytes) {
    Input input{bytes};
    const u8 options = input.U8();

    // The talker learns the card's version when it is given the keys.
    sim::Card model{(options & option::kOldCard) != 0 ? sim::Profile::Old : sim::Profile::Standard};
    KeyHolder keyHolder{input, options};
    sim::ScriptedCard card;
    card.SetResponder([&](ByteView command) { return model.Exchange(command).reply; });
    sim::Reader reader{card};
    if ((options & option::kProtocolT0) != 0) {
        reader.SetProtocol(platform::pcsc::kProtocolT0);
    }
    const Talker talker{reader};

    talker.Handle()->SetLogBufferSize((options & option::kTinyTrace) != 0 ? 100 : 4000);
    talker.Handle()->SetMaxTransmitSizes(600, 600);
    if ((options & option::kInTheClear) == 0) {
        const Bytes keys = test::Hex(kKeys);
        const SecureBytes start = ByteWriter{}.U32(kStartValue).Take();
        talker.Handle()->SetSecureMessaging(keys.data(), LengthOf(keys), start.data(), LengthOf(start),
                                            (options & option::kRollingKeys) != 0, nullptr, nullptr);
    }
    card.SetResponder([&](ByteView command) { return keyHolder.Answer(command); });

    bool accepted = true;
    for (int count = 0; count < kMaxCommands && !input.AtEnd(); ++count) {
        accepted &= Exchanges(talker, keyHolder, input);
    }
    return accepted;
}

void AppendReply(ByteWriter& seed, Making making, u16 dataSize, u16 status = 0x9000) {
    seed.U8(static_cast<u8>(making)).Fill(Edit::kSize, 0);
    seed.U16(static_cast<u16>(dataSize + kStatusSize)).Fill(dataSize, 0).U16(status);
}

std::vector<Bytes> Seeds() {
    constexpr u8 kAmpleRoom = 0xFF;
    std::vector<Bytes> seeds;
    for (u8 options = 0; options <= (option::kOldCard | option::kRollingKeys); ++options) {
        for (const Making making : {Making::Honest, Making::EditedAfterMac, Making::EditedBeforeMac}) {
            // With 130 bytes of data, the MACs of old and new cards differ.
            ByteWriter seed;
            AppendReply(seed.U8(options).U8(0).U8(kAmpleRoom), making, 130);
            AppendReply(seed.U8(1).U8(kAmpleRoom), making, 8);
            AppendReply(seed.U8(2).U8(kAmpleRoom), making, 0);
            AppendReply(seed.U8(3).U8(kAmpleRoom), making, 0, 0x6982);
            seeds.push_back(CopyOf(seed.View()));

            // In a short input, a mutation is far more likely to fall on the edit.
            ByteWriter brief;
            AppendReply(brief.U8(options).U8(options).U8(kAmpleRoom), making, options < 2 ? 1 : 0);
            seeds.push_back(CopyOf(brief.View()));
        }
    }
    ByteWriter sealed;
    sealed.U8(0).U8(0).U8(kAmpleRoom).U8(static_cast<u8>(Making::Sealed)).Fill(Edit::kSize, 0);
    seeds.push_back(CopyOf(sealed.U16(4).Append(test::Hex("99 02 9000")).View()));

    ByteWriter fetched;
    fetched.U8(option::kProtocolT0 | option::kInTheClear).U8(4).U8(kAmpleRoom);
    AppendReply(fetched, Making::Raw, 0, 0x6108);
    AppendReply(fetched, Making::Raw, 0, 0x6C04);
    AppendReply(fetched, Making::Raw, 4);
    seeds.push_back(CopyOf(fetched.View()));
    return seeds;
}

const Registration kTarget{"secure_messaging", {Run, Seeds}};

}  // namespace
}  // namespace valcora::fuzz
