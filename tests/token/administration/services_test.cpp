// The host's operations on the settings, and its questions about the card.
#include <cstring>

#include "tests/support/hex.h"
#include "tests/support/replacements/manual_clock.h"
#include "tests/support/sandbox.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/rig.h"
#include "token/valcora_token.h"
#include "valcora/pin_comp.h"

namespace valcora::test {
namespace {

using sim::Profile;

constexpr u32 kLengths[] = {0, 1, 2, 3};

// The bytes that a query writes into a buffer of this size, as text. EE is untouched.
std::string Ask(Rig& rig, void (IFileSystem::*query)(u8*, const u32*), u32 length = 1) {
    Bytes answer(length, 0xEE);
    (rig.host.Files().*query)(answer.data(), &length);
    return ToHex(answer);
}

u8 VerificationTypeOf(Rig& rig, bool skipRegistry) {
    u8 type = 0;
    rig.host.Files().GetVerificationType(&type, &kLengths[1], skipRegistry);
    return type;
}

CardInfo CardInfoOf(Rig& rig, u32 version) {
    CardInfo info;
    std::memset(&info, 0x7E, sizeof info);
    info.structVersion = version;
    rig.host.Files().GetCardInfo(&info);
    return info;
}

sim::Card PinOrFingerCard() {
    return InitialisedCard({.profile = Profile::Biometric,
                            .policy = {{"UserKeyType", 4}, {"UserMaxAttempts", 7}},
                            .fingers = {2, 5}});
}

class Services : public TokenTest {
protected:
    IFileSystem& files = host.Files();
};

TEST_F(Services, AMissingCardIsReportedFirstAndBadArgumentsReachNoCard) {
    u8 bytes[200] = {};
    u32 seven = 7;
    u32 eight = 8;
    u32 tooLittleForText = 143;
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { files.GetCardInfo(nullptr); }, "ckeArgumentsBad"},
        {[&] { files.SetUserMustChangeAfterUnlock(nullptr, 1); }, "ckeArgumentsBad"},
        {[&] { files.SetUserMustChangeAfterUnlock(bytes, 0); }, "ckeArgumentsBad"},
        {[&] { files.GetUserPinStatus(bytes, &kLengths[1]); }, "ckeArgumentsBad"},
        {[&] { files.GetUserPinStatus(bytes, nullptr); }, "ckeArgumentsBad"},
        {[&] { files.FileExists(bytes, &kLengths[1]); }, "ckeArgumentsBad"},
        {[&] { files.VerifySOPin(bytes, 0); }, "ckeDataLenRange"},
        // No PIN is this short, and the card would spend one of the officer's tries on it.
        {[&] { files.VerifySOPin(bytes, 1); }, "ckeDataLenRange"},
        {[&] { files.VerifySOPin(bytes, 2); }, "ckeDataLenRange"},
        {[&] { files.VerifySOPin(bytes, 17); }, "ckeDataLenRange"},
        {[&] { files.VerifySOPin(nullptr, 8); }, "ckeArgumentsBad"},
        {[&] { files.GetEnrolledFingerCount(bytes, &kLengths[0]); }, "ckeArgumentsBad"},
        {[&] { files.GetCardAppValue(bytes, &seven); }, "ckeArgumentsBad"},
        {[&] { files.GetCardAppValue(bytes, nullptr); }, "ckeArgumentsBad"},
        {[&] { files.GetCardAppValue(nullptr, &eight); }, "ckeArgumentsBad"},
        {[&] { files.SetCardAppValue(bytes, 9); }, "ckeDataLenRange"},
        {[&] { files.SetCardAppValue(nullptr, 8); }, "ckeArgumentsBad"},
        {[&] { files.GetVerificationType(nullptr, &kLengths[1], false); }, "ckeArgumentsBad"},
        {[&] { files.SetVerificationType(bytes, 2); }, "ckeArgumentsBad"},
        {[&] { files.GetCachedCredentials(bytes, &tooLittleForText); }, "ckeArgumentsBad"},
        {[&] { files.IsPinCacheExpired(bytes, &kLengths[2]); }, "ckeArgumentsBad"},
        {[&] { files.IsPinCacheExpired(bytes, nullptr); }, "ckeArgumentsBad"},
        {[&] { files.IsTokenInitializedOnCard(bytes, &kLengths[0]); }, "ckeArgumentsBad"},
        {[&] { files.QueryOptionalFeature81(nullptr, &kLengths[1]); }, "ckeArgumentsBad"},
        {[&] { files.QueryOptionalFeature82(bytes, &kLengths[0]); }, "ckeArgumentsBad"}};
    card.ClearLog();
    for (const auto& row : cases) {
        EXPECT_EQ(OutcomeOf(row.first), row.second) << "row " << &row - cases;
    }
    EXPECT_TRUE(card.Log().empty());

    EXPECT_CK(files.SetDeltaInDays(&seven, 2), ckeArgumentsBad);
    EXPECT_CK(files.SetDeltaInMinutes(nullptr, 4), ckeArgumentsBad);
    EXPECT_CK(files.GetObjectChangeCounter(nullptr), ckeArgumentsBad);
    ExpectAtRest(*this);

    reader.Remove();
    for (const auto& row : cases) {
        EXPECT_EQ(OutcomeOf(row.first), "ckeTokenNotPresent") << "row " << &row - cases;
    }
    EXPECT_CK(files.RemoveCardApplication(), ckeTokenNotPresent);
}

TEST_F(Services, OnlyTheOfficerChangesThePolicy) {
    const u32 days = 0x0102;
    const u32 minutes = 0x03040506;
    const u8 yes[] = {0x01, 0x55};
    const std::function<void()> changes[] = {
        [&] { files.SetDeltaInDays(&days, 4); }, [&] { files.SetDeltaInMinutes(&minutes, 4); },
        [&] { files.SetUserMustChangeAfterUnlock(yes, 2); }, [&] { files.ResetUserKeyTypeToPin(); },
        [&] { files.SetWriteProtected(); }};
    host.Login(CKU_USER, kUserPin);
    for (const auto& change : changes) {
        EXPECT_CK(change(), ckeDeviceError);
        ExpectAtRest(*this);
    }
    EXPECT_FALSE(files.IsWriteProtected());

    host.Logout();
    host.Login(CKU_SO, kOfficerPin);
    for (const auto& change : changes) {
        EXPECT_CK(change(), ckeOK);
        ExpectAtRest(*this);
    }
    EXPECT_EQ(ToHex(PolicyObjectOf(card, 0x2C6)), "00 00 01 02");
    EXPECT_EQ(ToHex(PolicyObjectOf(card, 0x2C5)), "03 04 05 06");
    EXPECT_EQ(ToHex(PolicyObjectOf(card, 0x2CF)), "01");
}

TEST_F(Services, AWrittenPolicyWaitsForTheNextInitialisation) {
    PinComp policy{};
    files.ReadPinComp(&policy, sizeof policy);
    const i16 before = std::exchange(policy.UserMaxAttempts, 4);
    files.WritePinComp(&policy, sizeof policy);
    files.ReadPinComp(&policy, sizeof policy);
    EXPECT_EQ(policy.UserMaxAttempts, before);

    host.InitToken(kOfficerPin);
    EXPECT_EQ(card.TriesLeft(kUserPinKey), 4);
}

TEST_F(Services, AnOrderToChangeThePinStopsTheNextLoginsWork) {
    host.Login(CKU_USER, kUserPin);
    files.SetUserMustChange();
    host.Relogin(CKU_USER, kUserPin);
    EXPECT_CK(Ask(*this, &IFileSystem::IsTokenInitializedOnCard), ckePinExpired);
    ExpectAtRest(*this);
    host.SetPin(kUserPin, "Changed-Pin-8");
    EXPECT_EQ(Ask(*this, &IFileSystem::IsTokenInitializedOnCard), "01");
}

TEST_F(Services, OnlyAUsersLoginTimesOut) {
    const u32 minutes = 10;
    host.Login(CKU_SO, kOfficerPin);
    files.SetDeltaInMinutes(&minutes, 4);
    sim::Host officer = NewHost();
    officer.Login(CKU_SO, kOfficerPin);
    host.Logout();
    host.Login(CKU_USER, kUserPin);

    card.ClearLog();
    AdvanceClock(600);
    EXPECT_EQ(Ask(*this, &IFileSystem::IsPinCacheExpired), "00");
    AdvanceClock(1);
    EXPECT_EQ(Ask(*this, &IFileSystem::IsPinCacheExpired), "01");
    u8 expired = 1;
    officer.Files().IsPinCacheExpired(&expired, &kLengths[1]);
    EXPECT_EQ(expired, 0);
    EXPECT_TRUE(card.Log().empty());
}

TEST_F(Services, VerifyingTheOfficersPinLeavesItVerifiedWithoutALogin) {
    const sim::Pin right{kOfficerPin};
    EXPECT_CK(files.VerifySOPin(right.data, right.length - 1), ckePinIncorrect);
    ExpectAtRest(*this);
    files.VerifySOPin(right.data, right.length);
    EXPECT_TRUE(card.IsVerified(kOfficerKey));
    EXPECT_EQ(host.WhoIsLoggedIn(), LoginState::Nobody);
    ExpectNothingHeld(reader, host);
}

TEST_F(Services, TheCredentialsTextIsWrittenAndNothingPastIt) {
    host.Login(CKU_USER, kUserPin);
    card.ClearLog();
    std::string text(144, '#');
    u32 length = 144;
    files.GetCachedCredentials(reinterpret_cast<u8*>(text.data()), &length);
    EXPECT_EQ(length, 30u);
    EXPECT_EQ(text, "FF0C800A557365722D50696E2D37" + std::string(2, '\0') + std::string(114, '#'));
    EXPECT_TRUE(card.Log().empty());
}

TEST_F(Services, AFailedEndOfTheTransactionIsReportedAndNotRepeated) {
    const std::size_t ends = reader.CallCount(sim::Call::EndTransaction);
    reader.InjectResult(sim::Call::EndTransaction, platform::pcsc::kNotTransacted);
    EXPECT_CK(Ask(*this, &IFileSystem::GetUserPinStatus, 2), ckeDeviceError);
    EXPECT_EQ(reader.CallCount(sim::Call::EndTransaction), ends + 1);
}

TEST(WriteProtection, KeepsAFlagThatAnotherProcessHasSetMeanwhile) {
    Rig rig{InitialisedCard({.userPin = ""})};
    sim::Host other = rig.NewHost();
    other.Login(CKU_SO, kOfficerPin);
    other.InitPin(kUserPin);

    rig.host.Login(CKU_SO, kOfficerPin);
    rig.host.Files().SetWriteProtected();
    EXPECT_TRUE(rig.host.Files().IsWriteProtected());
    const CK_FLAGS both = CKF_WRITE_PROTECTED | CKF_USER_PIN_INITIALIZED;
    EXPECT_EQ(other.TokenInfo().flags & both, both);
}

TEST_F(Services, QuestionsAboutAPinOnlyToken) {
    for (const auto& [id, answer] : {std::pair{"10 00", "01 00"}, {"7F 7F", "00 7F"}, {"C0 00", "00 00"}}) {
        Bytes buffer = Hex(id);
        host.TokenInfo();  // Leaves another folder selected.
        files.FileExists(buffer.data(), &kLengths[2]);
        EXPECT_EQ(ToHex(buffer), answer) << id;
    }
    EXPECT_EQ(Ask(*this, &IFileSystem::GetEnrolledFingerCount, 2), "00 EE");
    EXPECT_EQ(Ask(*this, &IFileSystem::QueryOptionalFeature81, 2), "00 EE");
    EXPECT_EQ(Ask(*this, &IFileSystem::QueryOptionalFeature82), "00");
    FileOf(card, {}, kUserPinKey).key.triesLeft = 2;
    EXPECT_EQ(Ask(*this, &IFileSystem::GetUserPinStatus, 4), "01 02 FF EE");

    EXPECT_EQ(Ask(*this, &IFileSystem::IsTokenInitializedOnCard), "01");
    FileOf(card, "QENPKCS", 0xC000).data.at(97) &= 0xFB;
    EXPECT_EQ(Ask(*this, &IFileSystem::IsTokenInitializedOnCard), "00");
    Insert(BlankCard());
    host.Connect();
    EXPECT_CK(Ask(*this, &IFileSystem::IsTokenInitializedOnCard), ckeDeviceError);
}

TEST(FingerprintToken, ReportsItsFingersAndBothCountsOfTries) {
    Rig rig{PinOrFingerCard()};
    FileOf(rig.card, {}, kFingerKey).key.triesLeft = 3;
    EXPECT_EQ(Ask(rig, &IFileSystem::GetEnrolledFingerCount), "02");
    EXPECT_EQ(Ask(rig, &IFileSystem::GetUserPinStatus, 2), "04 03");
    EXPECT_EQ(Ask(rig, &IFileSystem::GetUserPinStatus, 3), "04 07 03");
}

TEST(FingerprintToken, KeepsTheChosenVerificationTypeInAFileThatIsMadeWhenMissing) {
    Rig rig{PinOrFingerCard()};
    const u8 finger = 3;
    const u8 pin = 1;
    rig.host.Files().SetVerificationType(&finger, 1);
    MachineSettings().SetDword("verificationType", pin);
    EXPECT_EQ(VerificationTypeOf(rig, true), finger);
    EXPECT_EQ(VerificationTypeOf(rig, false), pin);
    EXPECT_EQ(Ask(rig, &IFileSystem::GetUserPinStatus, 2), "01 07");

    RemoveFile(rig.card, {}, 0x1000);
    EXPECT_EQ(VerificationTypeOf(rig, true), 4);
    rig.host.Logout();
    ASSERT_FALSE(rig.card.IsVerified(kTransportKey));
    rig.host.Files().SetVerificationType(&pin, 1);
    EXPECT_EQ(VerificationTypeOf(rig, true), pin);
}

TEST(FingerprintToken, GoesBackToThePinAlone) {
    Rig rig{PinOrFingerCard()};
    rig.host.Login(CKU_SO, kOfficerPin);
    Bytes expected = PolicyObjectOf(rig.card, 0x2C0);
    expected.at(6) = 1;
    rig.host.Files().ResetUserKeyTypeToPin();
    EXPECT_EQ(PolicyObjectOf(rig.card, 0x2C0), expected);

    PolicyObjectOf(rig.card, 0x2C0).resize(5);
    rig.host.Files().ResetUserKeyTypeToPin();
    EXPECT_EQ(ToHex(PolicyObjectOf(rig.card, 0x2C0)), "00 00 0A 00 FF 00 01");
}

TEST_F(Services, TheCardAppValueIsCreatedThenReplaced) {
    const auto read = [&] {
        Bytes value(8);
        u32 length = 8;
        files.GetCardAppValue(value.data(), &length);
        return ToHex(ByteView{value}.first(length));
    };
    EXPECT_CK(read(), ckeDeviceError);
    EXPECT_CK(files.SetCardAppValue(Bytes(8).data(), 8), ckeDeviceError);

    host.Login(CKU_SO, kOfficerPin);
    for (const char* value : {"01 02 03 04 05 06 07 08", "F1 F2 F3 F4 F5 F6 F7 F8"}) {
        files.SetCardAppValue(Hex(value).data(), 8);
        EXPECT_EQ(read(), value);
    }
    sim::File& file = FileOf(card, "QENPKCS", 0xCCC0);
    file.data.resize(file.size = 6);
    EXPECT_EQ(read(), "F1 F2 F3 F4 F5 F6");
    file.data.resize(file.size = 9);
    EXPECT_CK(read(), ckeArgumentsBad);
}

TEST_F(Services, TheCounterComesFromTheCardAndItsCopyServesOnlyWhileEnabled) {
    FileOf(card, "QENCARDMOD", 0x4001).data = Hex("00 06 00 02 11 22 33 44");
    u32 counter = 0;
    files.GetObjectChangeCounter(&counter);
    EXPECT_EQ(counter, 0x44332211u);

    auto& token = dynamic_cast<ValcoraToken&>(host.Token());
    const auto readAnyCopy = [&](ICardAPI&) {
        counter = token.ReadObjectChangeCounter(CounterSource::AnyCopy);
    };
    token.SharedMemory().Image().objectChangeCounter = 5;
    files.EnableCachedChangeCounter();
    host.InBracket(readAnyCopy);
    EXPECT_EQ(counter, 0x44332211u);
    files.DisableCachedChangeCounter();
    host.InBracket(readAnyCopy);
    EXPECT_EQ(counter, 5u);

    RemoveFile(card, "QENCARDMOD", 0x4001);
    counter = 77;
    EXPECT_CK(files.GetObjectChangeCounter(&counter), ckeOK);
    EXPECT_EQ(counter, 77u);
}

TEST(CardFigures, OnlyTheFieldsOfTheRecordsVersionAreFilled) {
    Rig rig{InitialisedCard({.policy = {{"LimitDF", 1}, {"PkcsDirSize", 30000}}})};
    EXPECT_EQ(CardInfoOf(rig, 0).osVersion, 0x7E7E);

    const CardInfo info = CardInfoOf(rig, 1);
    EXPECT_EQ(info.osVersion, 0x0131);
    EXPECT_EQ(info.osRevision, 1);
    EXPECT_EQ(info.mfSizeFirst, 72u * 1024);
    EXPECT_EQ(info.mfSizeSecond, rig.card.FreeMemory());
    EXPECT_EQ(info.cardValue11C, rig.card.FreeMemory());
    EXPECT_EQ(info.pkcsDfSizeFirst, 30000u);
    EXPECT_EQ(info.cardModel[0], 0x7E);
    EXPECT_EQ(std::string(CardInfoOf(rig, 2).cardModel, 65), "QENCard Crypto" + std::string(51, '\0'));
}

TEST(CardFigures, AnEarlyCardGivesItsShortFigures) {
    Rig rig{BlankCard(Profile::Old)};
    rig.card.State().storage.memory = 32000;
    const CardInfo info = CardInfoOf(rig, 1);
    EXPECT_EQ(info.cardValue11C, rig.card.FreeMemory());
    EXPECT_EQ(info.mfSizeSecond, rig.card.FreeMemory());
    EXPECT_EQ(info.mfSizeFirst, 0xFFFFu);
    EXPECT_EQ(info.pkcsDfSizeFirst, 0u);
}

TEST(CardFigures, TheMasterFilesSizeIsAskedOfLaterRevisionsOnly) {
    Rig rig{BlankCard()};
    auto& objects = rig.card.State().storage.systemObjects;
    objects[0x116] = Hex("01 02");
    objects[0x117] = Hex("00 0A");
    EXPECT_EQ(CardInfoOf(rig, 1).mfSizeFirst, 0xFFFFu);
    objects[0x117] = Hex("00 0B");
    EXPECT_NE(CardInfoOf(rig, 1).mfSizeFirst, 0xFFFFu);
    objects[0x117] = Hex("0B");
    EXPECT_CK(CardInfoOf(rig, 1), ckeGeneralError);
}

}  // namespace
}  // namespace valcora::test
