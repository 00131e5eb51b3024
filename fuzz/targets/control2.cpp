// An administration tool's session: it connects to a reader by name, asks for the card's challenge into a
// buffer of its own size, and ends in one of the three exports that take a blob, or answers the challenge
// alone.
//
//     card, export, a lie of the card (none when its first byte is even), the challenge's room (two bytes; 0
//     is the challenge's size), an Edit of the reader's name, the blob
//
// Wherever the blob holds kAnswerMark, the answer to the card's challenge is put in its place. To the plain
// answer the blob is the cryptogram, and an empty one is a null pointer.
#include "valcora/control2.h"

#include "fuzz/support/lying_card.h"
#include "fuzz/support/target.h"
#include "token/auth/officer_key.h"

namespace valcora::fuzz {
namespace {

constexpr std::string_view kAnswerMark = "[answer]";
constexpr u32 kChallengeSize = sizeof(OfficerChallenge);
// What follows the card and the export: the lie, the challenge's room and the edit of the name.
constexpr std::size_t kHeaderSize = 3 + Edit::kSize + 2 + Edit::kSize;

struct Export {
    CK_RV (*call)(TirelTalkerHandle talker, const u8* blob, const u32* length);
    u16 changedKey;
};

constexpr Export kExports[] = {
    {Control2ExtAuthAndUnblockUserPIN, test::kUserPinKey},
    {[](TirelTalkerHandle talker, const u8* blob, const u32* length) {
         return Control2ExtAuth(talker, *length == 0 ? nullptr : blob,
                                *length == 0 ? &kChallengeSize : length);
     },
     test::kOfficerKey},
    {[](TirelTalkerHandle talker, const u8* blob, const u32* length) {
         return Control2ExtAuthAndInitUserPIN(talker, nullptr, blob, length);
     },
     test::kUserPinKey},
    {[](TirelTalkerHandle talker, const u8* blob, const u32* length) {
         return Control2ExtAuthAndChangeChalResSOPIN(talker, nullptr, blob, length);
     },
     test::kOfficerKey},
};

// The export that answers the challenge and does nothing else.
constexpr u8 kPlainAnswer = 1;

sim::Card AdministeredCard(sim::Profile profile, u32 userKeyType, bool hasUserPin) {
    sim::Card card = test::InitialisedCard({.profile = profile,
                                            .policy = {{"AdminIsChalRes", 1},
                                                       {"UserKeyType", userKeyType},
                                                       {"UserPinHistoryCount", 2},
                                                       {"UserMinNum", 1},
                                                       {"Occurrence", 4},
                                                       {"Sequence", 4},
                                                       {"DeltaInDays", 30}}});
    if (!hasUserPin) {
        std::erase_if(card.Mf().children, [](const sim::File& file) {
            return file.id == test::kUserPinKey || file.id == test::kFingerKey;
        });
    } else {
        card.Find({}, test::kUserPinKey)->key.triesLeft = 0;
    }
    return card;
}

// The first two have a blocked PIN, and the others none.
const std::vector<sim::Card>& Cards() {
    static const std::vector<sim::Card> cards = {AdministeredCard(sim::Profile::Standard, 1, true),
                                                 AdministeredCard(sim::Profile::Secure, 1, true),
                                                 AdministeredCard(sim::Profile::Protected, 1, false),
                                                 AdministeredCard(sim::Profile::Biometric, 4, false)};
    return cards;
}

// False when the blob has no mark.
bool PutAnswer(Bytes& blob, const OfficerChallenge& challenge) {
    const OfficerChallenge answer = AnswerOfficerChallenge(ViewOf(test::kOfficerPin), challenge);
    const ByteView mark = ViewOf(kAnswerMark);
    bool marked = false;
    for (auto at = blob.begin();
         (at = std::search(at, blob.end(), mark.begin(), mark.end())) != blob.end();) {
        at = std::ranges::copy(answer, at).out;
        marked = true;
    }
    return marked;
}

Bytes SecretOf(const sim::Card& card, u16 key) {
    const sim::File* file = card.Find({}, key);
    return file == nullptr ? Bytes{} : file->key.secret;
}

bool Run(ByteView bytes) {
    Input input{bytes};
    sim::Card card = input.OneOf(Cards());
    const Export& chosen = input.OneOf(kExports);
    const u8 lead = input.U8();
    const Disturbance lie{static_cast<u8>(lead / 2), input.U8(), input.U8(), Edit{input}};
    const bool honest = lead % 2 == 0;
    const u16 challengeRoom = input.U16();
    const Edit nameEdit{input};
    Bytes blob = CopyOf(input.Rest());
    const sim::Storage before = card.State().storage;

    LyingCard liar;
    liar.StandBefore(card);
    const sim::Reader reader{liar};
    Bytes name = CopyOf(ViewOf(reader.Name()));
    nameEdit.ApplyTo(name);
    const bool namedRightly = std::ranges::equal(name, ViewOf(reader.Name()));
    name.push_back(0);
    TirelTalkerHandle talker = nullptr;
    const CK_RV created = Control2CreateTalker(&talker, reinterpret_cast<const char*>(name.data()));
    if (namedRightly) {
        EXPECT_EQ(created, ckeOK::kCode);
    }
    if (talker == nullptr) {
        return false;
    }
    Control2BeginTransaction(talker);
    if (!honest) {
        liar.Plan(lie);
    }

    // In a buffer of just the room that the tool gives.
    Bytes room(challengeRoom == 0 ? kChallengeSize : challengeRoom);
    u32 length = LengthOf(room);
    Control2GetChallenge(talker, room.data(), &length);
    OfficerChallenge challenge{};
    std::copy_n(room.begin(), std::min(room.size(), challenge.size()), challenge.begin());
    const bool authorised = PutAnswer(blob, challenge);
    length = LengthOf(blob);
    const CK_RV result = chosen.call(talker, blob.data(), &length);

    if (honest) {
        // These two are what the exports make of an exception that is no ckExcept.
        EXPECT_NE(result, ckeGeneralError::kCode);
        EXPECT_NE(result, ckeHostMemory::kCode);
        EXPECT_TRUE(authorised || result != ckeOK::kCode);
        const sim::File* old = before.mf.Child(chosen.changedKey);
        if (result != ckeOK::kCode && old != nullptr) {
            EXPECT_EQ(SecretOf(card, chosen.changedKey), old->key.secret)
                << "a refused blob has cost a credential";
        }
    }
    Control2ClearExtAuth(talker);
    Control2EndTransaction(talker);
    // A reader that has lost its card refuses the first disconnection.
    if (Control2DestroyTalker(talker) != ckeOK::kCode) {
        EXPECT_EQ(Control2DestroyTalker(talker), ckeOK::kCode);
    }
    return result == ckeOK::kCode;
}

std::vector<Bytes> Seeds() {
    const ByteView credential = ViewOf("Sixteen-Bytes-16");
    std::vector<Bytes> seeds;
    for (u8 card = 0; card < Cards().size(); ++card) {
        const bool hasPinToUnblock = Cards()[card].Find({}, test::kUserPinKey) != nullptr;
        for (u8 call = hasPinToUnblock ? 0 : 1; call < std::size(kExports); ++call) {
            ByteWriter seed;
            seed.U8(card).U8(call).Fill(kHeaderSize, 0);
            if (call == kPlainAnswer) {
                seeds.push_back(CopyOf(seed.Append(ViewOf(kAnswerMark)).View()));
                continue;
            }
            seed.U8(control2_tag::kCryptogram).U8(LowByte(kAnswerMark.size())).Append(ViewOf(kAnswerMark));
            seed.U8(control2_tag::kNewCredential)
                .U8(0x81)
                .U8(LowByte(LengthOf(credential)))
                .Append(credential);
            seeds.push_back(CopyOf(seed.View()));
        }
    }
    return seeds;
}

const Registration kTarget{"control2", {Run, Seeds}};

}  // namespace
}  // namespace valcora::fuzz
