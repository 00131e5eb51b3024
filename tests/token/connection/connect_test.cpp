/*
 * Follows a token from connection to invalidation against a simulated reader and card: what it
 * reads, how it describes the card and what stays open after a failure. PlantToken puts a token's
 * files on the card; tests then change a file, inject a fault or swap the card before calling
 * Connect. Connect does not throw for the failures tried here, so the outcome is read from
 * IsTokenReady, the card family and the token information, and IsIdle checks that nothing is left
 * held. Invalidate clears what is known of one card before the next is met.
 */
#include "tests/support/log_capture.h"
#include "tests/token/connection/handmade_card.h"

namespace valcora::test {
namespace {

using Connect = HandmadeCard;
using Invalidate = HandmadeCard;

TEST_F(Connect, ABlankCardOfEveryProfileIsDescribedButNotReady) {
    using enum sim::Profile;
    for (const sim::Profile profile : {Standard, Biometric, Protected, Secure, Old, PreIssued}) {
        SCOPED_TRACE(static_cast<int>(profile));
        reader.Remove();
        card = sim::Card{{.profile = profile, .serial = Hex("01 23 45 67 89 AB CD EF")}};
        reader.Insert(card);
        // Drops what was learned from the profile before, so that the description below comes from
        // this card.
        token.Invalidate(0);
        token.Connect(false);

        EXPECT_FALSE(token.IsTokenReady() || token.IsTokenInvalidated());
        EXPECT_EQ(token.GetCardFamily(), CardFamily::Valcora);
        // Secure is both restricted and protected, while Protected is not restricted: the two
        // properties must not be taken for one.
        EXPECT_EQ(token.IsRestrictedMode(), profile == Secure);
        EXPECT_EQ(token.Card().IsProtected(), profile == Secure || profile == Protected);
        const CK_TOKEN_INFO info = Info();
        EXPECT_EQ(TextOf(info.serialNumber), "0123456789ABCDEF");
        EXPECT_EQ(TextOf(info.manufacturerID) + "/" + TextOf(info.model), "Sorvek/QENCard Crypto");
        // Flags of 5 are CKF_RNG | CKF_LOGIN_REQUIRED; a blank card must not show
        // CKF_TOKEN_INITIALIZED.
        EXPECT_EQ(std::tuple(info.ulMinPinLen, info.ulMaxPinLen, info.flags), std::tuple(3U, 16U, 5U));
        EXPECT_EQ(info.firmwareVersion.major, profile == Biometric ? 2 : 1);
        EXPECT_GT(info.ulFreePublicMemory, 0U);
        // Its PIN is the installation's: a connection leaves the key to no other program.
        EXPECT_FALSE(card.IsVerified(0x0001));
        EXPECT_TRUE(IsIdle());
    }
}

TEST_F(Connect, LeavesOtherCardsAlone) {
    host.cardPresent = false;
    token.Connect(false);
    // Without a card the token does not even open a context with the reader.
    EXPECT_EQ(reader.ContextCount(), 0U);

    host.cardPresent = true;
    // Only the exact fixed ATR is left alone; a longer one must pass the rule like any other.
    for (const char* atr :
         {"3B 00 80 51 00 61 99 31 42", "3B D7 18 00 81 B1 80 7D 1F 03 80 51 00 61 90 30 30 3E 00"}) {
        card.State().storage.atr = Hex(atr);
        token.Connect(false);
        EXPECT_EQ(token.GetCardFamily(), CardFamily::Unknown) << atr;
    }

    card.State().storage.atr = Hex("3B D7 18 00 81 B1 80 7D 1F 03 80 51 00 61 90 30 30 3E");
    token.Invalidate(1);
    token.Connect(false);
    EXPECT_EQ(token.GetCardFamily(), CardFamily::FixedAtr);
    // This family is told from the ATR alone: the earlier invalidation stays in force, no command
    // reaches the card and no connection is left.
    EXPECT_TRUE(token.IsTokenInvalidated());
    EXPECT_TRUE(card.Log().empty());
    EXPECT_EQ(reader.ConnectionCount(), 0U);
}

TEST_F(Connect, ReadsTheTokenAndMakesANewTicketKeyEachTime) {
    ConnectToToken();
    EXPECT_EQ(TextOf(token.TokenInfo().label), "in the label file");
    ExchangeRecord first;
    token.DescribeToken(first);
    token.ExportTicketKey(first);
    EXPECT_NE(first.cardHandle, 0U);
    EXPECT_EQ(first.modulusLength, 128U);

    // Without the label file 0xCC00 the label falls back to the one in the record 0xC000. Bit 0x02
    // at offset 96 of that record is the write protection.
    Remove("QENPKCS", 0xCC00);
    Data("QENPKCS", 0xC000)[96] |= 0x02;
    token.Connect(false);
    EXPECT_EQ(TextOf(token.TokenInfo().label), "in the record");
    EXPECT_TRUE(token.IsWriteProtected());
    // Connecting again must not add a second connection, yet the ticket key has to be a new one.
    EXPECT_EQ(reader.ConnectionCount(), 1U);
    qenData second{};
    token.ExportTicketKey(second);
    EXPECT_NE(ToHex(first.modulus), ToHex(second.modulus));
}

// Also by a token that knew another card before: nothing of that one may describe this.
TEST_F(Connect, ACardWhoseSerialCannotBeReadIsDescribedWithZeros) {
    PlantToken();
    for (const bool metAnother : {false, true}) {
        SCOPED_TRACE(metAnother ? "after another card" : "at first");
        if (metAnother) {
            // A copy, since the next line overwrites the object and it is put back below.
            const Bytes own = card.State().storage.systemObjects.at(0x0114);
            card.State().storage.systemObjects.at(0x0114) = Hex("56 43 12 34 56 78 9A BC");
            token.Connect(false);
            // Without a good first meeting there would be no old serial or label that could show
            // up in the later description.
            ASSERT_TRUE(token.IsTokenReady());
            token.Invalidate(1);
            card.State().storage.systemObjects.at(0x0114) = own;
        }
        // Makes the reading of object 0x0114, the serial, fail with 0x6A88, the status for data
        // that was not found.
        card.InjectFault(sim::StartsWith(Hex("00 CA 01 14")), sim::Fault::Status(0x6A88));
        token.Connect(false);
        EXPECT_FALSE(token.IsTokenReady());
        const CK_TOKEN_INFO info = Info();
        EXPECT_EQ(TextOf(info.serialNumber), "0000000000000000");
        EXPECT_EQ(TextOf(info.manufacturerID) + "/" + TextOf(info.model), "Sorvek/QENCard Crypto");
        EXPECT_EQ(std::tuple(info.ulMinPinLen, info.ulMaxPinLen), std::tuple(3U, 16U));
        EXPECT_EQ(TextOf(token.TokenInfo().label), "");
        EXPECT_TRUE(IsIdle());
        token.Invalidate(2);
    }
}

TEST_F(Connect, OnlyACardThatAnsweredTheSelectionGetsItAgainInEachTransaction) {
    for (const sim::Profile profile : {sim::Profile::Standard, sim::Profile::Old}) {
        SCOPED_TRACE(static_cast<int>(profile));
        reader.Remove();
        card = sim::Card{{.profile = profile}};
        reader.Insert(card);
        token.Invalidate(0);
        token.Connect(false);
        // Connecting has sent a selection of its own. The log is emptied so that just the
        // transaction of GetMechanismList is counted, a call that reports success by throwing
        // ckeOK.
        card.ClearLog();
        u32 count = 0;
        EXPECT_THROW(token.GetMechanismList(nullptr, &count), ckeOK);
        EXPECT_EQ(Sent("00 A4 04 00 0D A0 00 00 01 64"), profile == sim::Profile::Standard ? 1 : 0);
    }
}

TEST_F(Connect, ShortFilesReadAsZeros) {
    PlantToken();
    // 97 bytes keep offset 96, the first byte of the flags, with its 0x08. The flag bytes after it
    // are cut off and read as zero, so the token no longer counts as initialized.
    Data("QENPKCS", 0xC000).resize(97);
    Data("QENPKCS", 0xCC00).resize(2);
    token.Connect(false);
    EXPECT_FALSE(token.IsTokenReady() || token.IsTokenInitialized());
    EXPECT_EQ(token.TokenFlags(), 0x08U);
    // Two bytes remain of the label file; the other 30 of the 32 characters must be zeros, not
    // what was in memory before.
    EXPECT_EQ(TextOf(token.TokenInfo().label), "in" + std::string(30, '\0'));
}

TEST_F(Connect, FinishesAnUpdateThatWasCutOffBetweenTheSwaps) {
    PlantToken();
    Remove("PUBLIC", 0xD000);
    // The swap is half done: bytes 2 and 3 are a file's own number, and here 0xD000 carries 0401
    // while 0x0401 carries D000.
    PlantFile("PUBLIC", 0xD000, Hex("00 04 0401 0009 01 AAAA 01000000"));
    PlantFile("PUBLIC", 0x0401, Hex("00 D0 D000 0009 01 BBBB 02000000 EEEE"));
    token.Connect(false);
    EXPECT_TRUE(token.IsTokenReady());
    // The newer content BBBB now stands under the number 0401. The length 0009 counts itself, so 4
    // + 9 = 13 bytes are written and the trailing EEEE is left out.
    EXPECT_EQ(ToHex(Data("PUBLIC", 0x0401)), "00 04 04 01 00 09 01 BB BB 02 00 00 00");
    EXPECT_EQ(Data("PUBLIC", 0xD000)[2], 0xD0);

    for (const char* damaged : {"00 D0 D0 00", "00 04 04 01 00 02 00"}) {
        // The first journal ends right after its number, and the second gives a length of 2, which
        // covers no more than the length field.
        Data("PUBLIC", 0xD000) = Hex(damaged);
        EXPECT_CK(token.RecoverPublicFolder(), ckeDeviceError);
    }
}

// Anybody may delete the public zone's journal. Without one no update is under way.
TEST_F(Connect, APublicZoneWithoutItsJournalLeavesTheTokenReady) {
    PlantToken();
    Remove("PUBLIC", 0xD000);
    token.Connect(false);
    EXPECT_TRUE(token.IsTokenReady());
    // Called directly as well, because Connect would not show an error from it.
    EXPECT_CK(token.RecoverPublicFolder(), ckeOK);
}

TEST_F(Connect, AFailureOfAnyCommandLeavesNothingOpenAndCanBeRepeated) {
    PlantToken();
    for (const sim::Fault& fault :
         {sim::Fault::FailBefore(), sim::Fault::ResetAfter(), sim::Fault::Status(0x9000)}) {
        // The fault moves one command further each round. Once it is still pending after Connect,
        // n has passed the last command of a connection and the loop ends.
        for (std::size_t n = 0; !card.FaultPending(); ++n) {
            // Comes before the fault is set, so that a command sent while invalidating cannot use
            // it up.
            token.Invalidate(0);
            card.InjectFault(n, fault);
            token.Connect(false);
            ASSERT_TRUE(IsIdle()) << n;
            if (!card.FaultPending()) {
                // The fault is spent, so a plain repeat must succeed, without an Invalidate in
                // between.
                token.Connect(false);
                ASSERT_TRUE(token.IsTokenReady()) << n;
            }
        }
        card.ClearFaults();
    }
}

// A connection that the card's application never answered has read nothing of the card: neither its serial
// nor its settings. A host that got a description all the same would take it for the card, and a token that
// is not ready for a blank one wherever the card then kept its record back. So the token describes none, with
// no connection to the card or with one that has had no transaction.
TEST_F(Connect, ATokenDescribesNoCardThatItsConnectionDidNotReach) {
    PlantToken();
    const std::tuple<sim::Call, int, const char*> refusals[] = {
        {sim::Call::Connect, 1, "ckeDeviceError"},
        {sim::Call::BeginTransaction, 2, "ckeTokenNotRecognized"},
    };
    for (const auto& [refused, times, expected] : refusals) {
        SCOPED_TRACE(expected);
        token.Invalidate(0);
        // A transaction is tried again once the connection has been made again.
        for (int time = 0; time < times; ++time) {
            reader.InjectResult(refused, sim::kCommunicationError, time);
        }
        token.Connect(false);
        ASSERT_FALSE(token.IsTokenReady());
        // Emptied so that the check below proves that GetTokenInfo sends the card nothing.
        card.ClearLog();

        CK_TOKEN_INFO info{};
        EXPECT_EQ(OutcomeOf([&] { token.GetTokenInfo(&info); }), expected);
        EXPECT_TRUE(card.Log().empty());
        EXPECT_TRUE(IsIdle());
    }
}

TEST_F(Invalidate, ForgetsTheCardHereAndForEveryProcess) {
    // Set up before the call to Invalidate, whose closing line is looked for in it.
    const LogCapture logs;
    ConnectToToken();
    BareHost::Open(token, BareHost::kReadWrite);
    token.PretendLogin(LoginState::User);
    host.cache.bioTicket.length = host.cache.pinTicket.length = 16;
    // A second view under the same reader name stands for another process: the flags set through
    // it must be found cleared through it.
    const CFSValcoraSharedMemory otherView{reader.Name().c_str()};
    SharedMemoryImage& shared = otherView.Image();
    shared.objectChangeCounterValid = shared.pinChangeCounterValid = 1;
    for (AdminFileSharedState& slot : shared.slots) {
        slot.valid = 1;
    }

    token.Invalidate(12345);
    EXPECT_TRUE(token.IsTokenInvalidated() && token.Sessions().empty() && !token.IsConnected());
    EXPECT_EQ(token.GetLoginState(), LoginState::Nobody);
    EXPECT_EQ(TextOf(token.TokenInfo().label), "");
    EXPECT_EQ(host.cache.bioTicket.length + host.cache.pinTicket.length, 0);
    EXPECT_EQ(shared.objectChangeCounterValid + shared.pinChangeCounterValid, 0);
    // The loop above had set the flags to 1, so these 18 slots were cleared by Invalidate.
    EXPECT_EQ(std::ranges::count(shared.slots, 0, &AdminFileSharedState::valid), 18);
    EXPECT_TRUE(card.VerifiedKeys().empty());
    EXPECT_EQ(token.Card().m_ticketKey, nullptr);
    EXPECT_EQ(reader.ConnectionCount(), 0U);
    EXPECT_TRUE(Contains(logs.PrimaryText(), "ValcoraToken::Invalidate - END: m_version = 12345"));
    EXPECT_TRUE(IsIdle() && IsFree(host.cache));

    // The host's card id has to carry the version given to Invalidate. It fails until the id is
    // 0xAB000000 + 12345 = 0xAB003039, so a host that still holds an older id learns that its card
    // is gone.
    EXPECT_CK(token.RequireSameCard(), ckeDeviceRemoved);
    host.cache.cardId = 0xAB000000 + 12345;
    EXPECT_CK(token.RequireSameCard(), ckeOK);
}

}  // namespace
}  // namespace valcora::test
