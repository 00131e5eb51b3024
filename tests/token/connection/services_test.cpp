/*
 * Drives a token through its service calls on a simulated card: token information, label,
 * mechanism list, random bytes, the officer's challenge, and the begin and end of operations. A
 * typical test plants keys or files, connects, then changes the card's data directly or injects a
 * fault. It checks what the call returns or throws, and often also the card's contents or the
 * commands in the log. Many tests end by asking whether the token is idle, because a call that
 * fails halfway must leave neither a reader transaction nor a lock behind.
 */
#include "tests/token/connection/handmade_card.h"
#include "token/auth/officer_key.h"

namespace valcora::test {
namespace {

using Services = HandmadeCard;
using Transactions = HandmadeCard;

TEST_F(Services, TokenInformationJoinsMemoryAndCard) {
    PlantKey(kOfficerKey, sim::KeyType::Pin, Padded("officer", 7));
    PlantKey(kUserPin, sim::KeyType::Pin, Padded("user", 4));
    ConnectToToken();
    for (const CK_FLAGS flags : {BareHost::kReadOnly, BareHost::kReadOnly, BareHost::kReadWrite}) {
        BareHost::Open(token, flags);
    }
    // Written after connecting, so the label below can come from nowhere but a fresh read of the
    // card. The session counts are the token's own.
    Data("QENPKCS", 0xCC00) = Padded("changed elsewhere");
    const CK_TOKEN_INFO info = Info();
    EXPECT_EQ(TextOf(info.label), "changed elsewhere");
    EXPECT_EQ(std::tuple(info.ulSessionCount, info.ulRwSessionCount, info.ulMaxSessionCount),
              std::tuple(3U, 1U, 1000U));

    const struct {
        u8 officerTries, userTries;
        CK_FLAGS flags;
    } cases[] = {{3, 3, 0x40D}, {2, 1, 0x12040D}, {1, 0, 0x24040D}, {0, 2, 0x41040D}};
    // The planted limit is 5, and 3 tries left raise no flag. With officer 2 and user 1, 0x40D
    // gains 0x100000 for a low officer count and 0x20000 for the user's final try, which makes
    // 0x12040D. No tries left sets the locked bit instead. Asking must not use up a try itself.
    for (const auto& test : cases) {
        card.Find("", kOfficerKey)->key.triesLeft = test.officerTries;
        card.Find("", kUserPin)->key.triesLeft = test.userTries;
        EXPECT_EQ(Info().flags, test.flags);
        EXPECT_EQ(card.TriesLeft(kUserPin), test.userTries);
    }
    // Clearing byte 97 of the record takes 0x400 away from the flags. The tries of the last case
    // still add 0x410000, and the two bits for a PIN to be changed add 0x880000, so the sum is
    // 0xC9000D.
    Objects("QENPKCS")[0x2C4] = {0x01};
    Data("QENPKCS", 0xC000)[97] = 0;
    EXPECT_EQ(Info().flags, 0xC9000DU);

    card.InjectFault(1, sim::Fault::PullBefore());
    EXPECT_CK(Info(), ckeTokenNotRecognized);
    EXPECT_TRUE(IsIdle());
}

// Without the record the card's label file and tries still count; the rest is what the token holds.
TEST_F(Services, TokenInformationWithoutItsRecordStillReadsLabelAndTries) {
    PlantKey(kOfficerKey, sim::KeyType::Pin, Padded("officer", 7));
    PlantKey(kUserPin, sim::KeyType::Pin, Padded("user", 4));
    ConnectToToken();
    // Copied before the record goes, to compare with what the token answers afterwards.
    const TokenInfoRecord held = token.TokenInfo();
    Remove("QENPKCS", 0xC000);
    Data("QENPKCS", 0xCC00) = Padded("renamed");
    card.Find("", kUserPin)->key.triesLeft = 1;
    const CK_TOKEN_INFO info = Info();
    EXPECT_EQ(TextOf(info.label), "renamed");
    EXPECT_EQ(info.flags, 0x40DU | CKF_USER_PIN_FINAL_TRY);
    EXPECT_TRUE(std::ranges::equal(info.serialNumber, held.serialNumber));
    // The final-try bit belongs to the one answer and is not kept in the token's own flags.
    EXPECT_EQ(token.TokenFlags(), held.flags);
    EXPECT_TRUE(IsIdle());
}

TEST_F(Services, TheLabelGoesToTheRecordOnlyWhenNoLabelFileWouldHideIt) {
    ConnectToToken();
    token.WriteLabel(Padded("first").data(), 32);
    EXPECT_EQ(TextOf(Data("QENPKCS", 0xCC00)), "first");

    // A label file that refuses the write is an error, not a reason to fall back to the record,
    // whose label must stay as it was.
    card.InjectFault(sim::StartsWith(Hex("80 30 D6")), sim::Fault::Status(0x6982));
    EXPECT_CK(token.WriteLabel(Padded("second").data(), 32), ckeDeviceError);
    EXPECT_EQ(TextOf(ByteView{Data("QENPKCS", 0xC000)}.first(32)), "in the record");

    Remove("QENPKCS", 0xCC00);
    token.WriteLabel(Padded("third").data(), 32);
    EXPECT_EQ(TextOf(Info().label), "third");
    // The planted last byte is still there, so writing the label leaves the rest of the record
    // alone.
    EXPECT_EQ(Data("QENPKCS", 0xC000)[160], 0x77);
    EXPECT_TRUE(IsIdle());
}

// Eight serial bytes give sixteen hex digits after the prefix. One character that is not a blank
// is enough to keep the label as given, its leading blank included.
TEST_F(Services, ABlankLabelIsMadeFromTheSerialNumber) {
    const CardSerial serial{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(TextOf(LabelOrDefault(Padded("").data(), serial)), "QENCard #0123456789ABCDEF");
    EXPECT_EQ(TextOf(LabelOrDefault(Padded(" x").data(), serial)), " x");
}

// Without a list the call stores the count and ends by throwing ckeOK. A list too small is filled
// as far as it goes and still reported: with room for 2 the count stays 2, not 34, and the 0xEE in
// the third place shows that nothing was written past the end.
TEST_F(Services, TheMechanismListCountsAndFillsWhatFits) {
    token.Connect(false);
    u32 count = 0;
    EXPECT_THROW(token.GetMechanismList(nullptr, &count), ckeOK);
    EXPECT_EQ(count, 34U);
    std::vector<u32> list(40, 0xEE);
    count = 0;
    EXPECT_CK(token.GetMechanismList(list.data(), &count), ckeBufferTooSmall);
    EXPECT_EQ(std::tuple(count, list[0]), std::tuple(0U, 0xEEU));
    count = 2;
    EXPECT_CK(token.GetMechanismList(list.data(), &count), ckeBufferTooSmall);
    EXPECT_EQ(std::tuple(count, list[1], list[2]), std::tuple(2U, 3U, 0xEEU));
    count = 40;
    token.GetMechanismList(list.data(), &count);
    EXPECT_EQ(std::tuple(count, list[33], list[34]), std::tuple(34U, 0x271U, 0xEEU));
    CK_MECHANISM_INFO info{};
    EXPECT_CK(token.GetMechanismInfo(0x1041, &info), ckeMechanismInvalid);
    EXPECT_TRUE(IsIdle());
}

TEST_F(Services, RandomBytesComeInPiecesAndTheUpdateLimitOnce) {
    ConnectToToken();
    Bytes random(300);
    token.GenerateRandom(300, random.data());
    Bytes fromCard;
    Bytes asked;
    // Each command ends with the length it asks for, and each reply with two status bytes, which
    // are cut off here. 300 bytes are fetched as 128 + 128 + 44, or 80 80 2C.
    for (const sim::LogEntry& entry : card.Log()) {
        fromCard.insert(fromCard.end(), entry.response.reply.begin(), entry.response.reply.end() - 2);
        asked.push_back(entry.command.back());
    }
    EXPECT_EQ(ToHex(asked), "80 80 2C");
    EXPECT_EQ(card.Log().size(), 3U);
    EXPECT_EQ(random, fromCard);

    // The last two bytes, 01 00, are the limit with the high byte first, 256. A failed read must
    // not be remembered as an answer, so the second call asks again. After that the value is kept
    // and no command is sent.
    card.State().storage.systemObjects[0x118] = Hex("98 02 01 00");
    card.InjectFault(0, sim::Fault::FailBefore());
    EXPECT_CK(token.GetMaxAttributeUpdateSize(), ckeDeviceError);
    EXPECT_EQ(token.GetMaxAttributeUpdateSize(), 256U);
    card.ClearLog();
    EXPECT_EQ(token.GetMaxAttributeUpdateSize(), 256U);
    EXPECT_TRUE(card.Log().empty());
}

class AdminChallenge : public HandmadeCard {
protected:
    void SetUp() override {
        PlantKey(kOfficerKey, sim::KeyType::Des, key);
        ConnectToToken();
    }
    // Leaves the card transaction of the challenge open, so the caller has to answer or abandon
    // it.
    OfficerChallenge AskAndAnswer(IToken& asked) {
        OfficerChallenge challenge{};
        asked.GetAdminChallenge(challenge.data(), 8);
        return AnswerOfficerChallenge(key, challenge);
    }

    const Bytes key = Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
};

// Between challenge and answer the reader's transaction stays open but no lock is held. Otherwise
// the answer from another thread would wait for good. The get() rethrows here what that thread
// threw.
TEST_F(AdminChallenge, IsAnsweredInItsOwnTransactionFromAnyThread) {
    const OfficerChallenge answer = AskAndAnswer(token);
    EXPECT_EQ(reader.TransactionDepth(), 1U);
    EXPECT_TRUE(HoldsNoLock(token));
    std::async(std::launch::async, [&] { token.ExternalAuthenticate(answer.data(), 8); }).get();
    EXPECT_TRUE(card.IsVerified(kOfficerKey) && IsIdle());

    // The second challenge makes the first answer stale. The refusal ends the transaction too, and
    // costs one of the key's 5 tries, which leaves the 04 in the status.
    AskAndAnswer(token);
    EXPECT_CK(token.ExternalAuthenticate(answer.data(), 8), ckePinIncorrect);
    EXPECT_TRUE(IsIdle());
    u8 status[2] = {};
    const u32 room = 2;
    token.GetSOPinStatus(status, &room);
    EXPECT_EQ(ToHex(status), "02 04");
}

TEST_F(AdminChallenge, LeftUnansweredDoesNotKeepTheCard) {
    u8 bytes[8] = {};
    const std::function<void()> abandonments[] = {
        [&] { Info(); },
        [&] { token.EndCardTransaction(); },
        [&] { token.CloseAllSessions(); },
        [&] { EXPECT_CK(token.ExternalAuthenticate(nullptr, 0), ckeArgumentsBad); },
        [&] {
            card.InjectFault(sim::StartsWith(Hex("00 84")), sim::Fault::FailBefore());
            EXPECT_CK(token.GetAdminChallenge(bytes, 8), ckeDeviceError);
        },
        [&] {
            host.cardPresent = false;
            EXPECT_CK(token.ExternalAuthenticate(bytes, 8), ckeTokenNotPresent);
            host.cardPresent = true;
        },
    };
    for (const auto& abandon : abandonments) {
        AskAndAnswer(token);
        abandon();
        EXPECT_TRUE(IsIdle());
    }
    {
        // The destructor is one more way out: it has to end the transaction of a challenge still
        // open.
        OpenToken shortLived{&host, reader.Name().c_str()};
        shortLived.Connect(false);
        AskAndAnswer(shortLived);
    }
    EXPECT_TRUE(IsIdle());
    // Equal counts also show that no path ended a transaction twice.
    EXPECT_EQ(reader.CallCount(sim::Call::BeginTransaction), reader.CallCount(sim::Call::EndTransaction));
}

TEST_F(Transactions, AFailedBeginEndsJustWhatItBegan) {
    ConnectToToken();
    // The second begin is nested in this one. Its failure must undo its own level and leave the
    // depth at 1 for the outer operation to end.
    token.BeginOperation(nullptr, false, false);
    card.InjectFault(0, sim::Fault::Status(0x6A82));
    EXPECT_CK(token.BeginOperation(nullptr, false, false), ckeDeviceError);
    EXPECT_EQ(reader.TransactionDepth(), 1U);
    token.EndOperation(nullptr, false);

    reader.ResetCard();
    EXPECT_CK(Info(), ckeOK);

    reader.Remove();
    // With the card gone the begin itself fails, so there is nothing to end, and a call to end it
    // would raise this count.
    const std::size_t ends = reader.CallCount(sim::Call::EndTransaction);
    EXPECT_CK(token.BeginOperation(nullptr, true, true), ckeDeviceError);
    EXPECT_EQ(reader.CallCount(sim::Call::EndTransaction), ends);
    EXPECT_TRUE(IsIdle());
}

TEST_F(Transactions, NeverPresentAnEmptyOrOutdatedPin) {
    PlantKey(kUserPin, sim::KeyType::Pin, Padded("user", 4));
    ConnectToToken();
    // Sets the login state without a PIN to present, so a begin that wants to verify must fail
    // before it reaches the card.
    token.PretendLogin(LoginState::User);
    // A login notes its counter folder, which it makes on a card without one.
    EXPECT_CK(token.WithOperation(Verify::No, Clear::No, [&] { token.NoteFolderOfLogin(); }), ckeOK);
    EXPECT_CK(token.BeginOperation(nullptr, true, true), ckeFunctionFailed);
    // The login noted the counter of a new folder, which starts at 0. Writing 1 stands for a PIN
    // changed elsewhere.
    token.WritePinChangeCounter(1);
    EXPECT_CK(token.BeginOperation(nullptr, true, true), ckeQenPinHasChanged);
    EXPECT_CK(token.VerifyPINAfterSMCheck(), ckeQenPinHasChanged);
    // All 5 tries are left, so none of the refusals above presented a wrong PIN.
    EXPECT_EQ(card.TriesLeft(kUserPin), 5);
    EXPECT_TRUE(IsIdle());
}

}  // namespace
}  // namespace valcora::test
