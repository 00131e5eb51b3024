/*
 * Checks how policy values kept as small data objects on a handmade card become settings, with the
 * defaults, the order of places and the machine settings that apply. A test plants objects under
 * numbers such as 0x2C0, then calls the free readers on api or the token's own PIN checks. SetUp
 * connects first, since the readers work through the token's card interface. Writers are checked
 * by reading the card's objects back.
 */
#include "token/policy/card_settings.h"

#include "tests/support/sandbox.h"
#include "tests/token/connection/handmade_card.h"
#include "token/policy/pin_state.h"

namespace valcora::test {
namespace {

class CardSettings : public HandmadeCard {
protected:
    void SetUp() override { ConnectToToken(); }
    static Bytes Digits(const std::string& text) { return {text.begin(), text.end()}; }

    ValcoraCardAPI& api = token.Card();
};

TEST_F(CardSettings, ACardWithoutPolicyGivesTheDefaults) {
    EXPECT_EQ(std::tuple(ReadUserKeyType(api), ReadCardType(api), ReadMaxBioFingers(api)),
              std::tuple(1, 0, 1));
    EXPECT_EQ(std::tuple(ReadUserPinHistoryCount(api), ReadPinCacheTimeout(api)), std::tuple(0, 0U));
    const BiometricParameters bio = GetBiometricParameters(api);
    EXPECT_EQ(std::tuple(bio.imageQuality, bio.enrollmentPurpose), std::tuple(51, 214748U));
    EXPECT_FALSE(HasKeyFile1100(api) || token.IsPinExpired() || WithdrawMustChange(api));
    EXPECT_CK(StampPinChangeDate(api), ckeOK);
    // These three have no default: without their object they fail with ckeDeviceError, so a caller
    // must be ready for it.
    EXPECT_CK(ReadPinCounterConfig(api), ckeDeviceError);
    EXPECT_CK(IsAdminChallengeResponse(api), ckeDeviceError);
    EXPECT_CK(ReadMaxUnblockBio(api), ckeDeviceError);
}

// Both places hold 0x2C0, and the readers differ in which copy they take: the key type 4 is the
// last byte of the first copy, while the counter setting 0x0A030F00 comes from the one in QENPKCS.
TEST_F(CardSettings, EachReaderHasItsOwnOrderOfPlaces) {
    Objects("") = {{0x2C0, Hex("0000 01020301 04")},
                   {0x2C2, Bytes(12, 1)},
                   {0x2C5, {1}},
                   {0x2C9, {11}},
                   {0x2CA, Hex("00 01")},
                   {0x2CB, {3}},
                   {0x2CD, {1}}};
    Objects("QENPKCS") = {{0x2C0, Hex("0000 0A030F00 05")},
                          {0x2C1, {2}},
                          {0x2C2, Bytes(9, 2)},
                          {0x2C3, Bytes(10, 6)},
                          {0x2C9, {22}},
                          {0x2C5, Hex("09 00 00 01 02")},
                          {0x2CB, {4}},
                          {0x2CD, {5}}};
    EXPECT_TRUE(IsAdminChallengeResponse(api));
    EXPECT_EQ(std::tuple(ReadUserKeyType(api), ReadCardType(api), ReadMaxBioFingers(api)),
              std::tuple(4, 0, 3));
    const BiometricParameters bio = GetBiometricParameters(api);
    EXPECT_EQ(std::tuple(bio.imageQuality, bio.enrollmentPurpose), std::tuple(11, 0x10000U));
    EXPECT_EQ(ReadPinCounterConfig(api), 0x0A030F00U);
    // 0x2C2 stands in both places and still gives the user a history of 0, while the ten bytes of
    // 6 in 0x2C3 give the administrator 6.
    EXPECT_EQ(std::tuple(ReadUserPinHistoryCount(api), ReadAdminPinHistoryCount(api)), std::tuple(0, 6));
    // The timeout is the four bytes after the leading 09, high byte first: 00 00 01 02 = 0x102 =
    // 258. The one-byte 0x2C5 in the other place is not used.
    EXPECT_EQ(std::tuple(ReadPinCacheTimeout(api), ReadMaxUnblockBio(api)), std::tuple(0x102U, 5));

    // A machine setting outranks the card, whose own value here was 11.
    MachineSettings().SetDword("BioImageQuality", 70);
    EXPECT_EQ(GetBiometricParameters(api).imageQuality, 70);
}

TEST_F(CardSettings, OnlyPinOrFingerLeavesAChoiceOfVerification) {
    EXPECT_EQ(ReadVerificationType(api, 4, false), 4);
    PlantFile("", 0x1000, {3});
    MachineSettings().SetDword("verificationType", 1);
    // Type 5 is returned as it is, whatever the file and the machine say. For type 4 the last
    // argument decides: false gives the machine's 1, true the 3 from the card's file.
    EXPECT_EQ(ReadVerificationType(api, 5, false), 5);
    EXPECT_EQ(ReadVerificationType(api, 4, false), 1);
    EXPECT_EQ(ReadVerificationType(api, 4, true), 3);
}

// Active at once, since until then anybody could write it; the user may.
TEST_F(CardSettings, TheMatchParameterGetsItsFileOnFirstUse) {
    EXPECT_EQ(ReadBioMatchParameter(api, 4), 100);
    EXPECT_EQ(card.Find("PUBLIC", 0xEEED)->objects[0x2D0], Bytes{100});
    EXPECT_EQ(card.Find("PUBLIC", 0xEEED)->lifeCycle, sim::LifeCycle::Operational);
    WriteBioMatchParameter(api, 4, 42);
    // No key is verified yet, so the write changed nothing, and it raised no error either.
    EXPECT_EQ(ReadBioMatchParameter(api, 4), 100);
    card.State().session.verified.push_back({{}, 0x1112});
    WriteBioMatchParameter(api, 4, 42);
    EXPECT_EQ(ReadBioMatchParameter(api, 4), 42);
}

// The clock stands at noon on 15 January 2025.
TEST_F(CardSettings, APinExpiresByOrderOrByAge) {
    // Under 0xA1 a stamp in 0x2CE that is ten minutes old still holds and one of eleven minutes
    // has expired; a stamp that is cut short or absent counts as expired. 0x2C6 is a number of
    // days from the date in 0x2C7: 0x1E = 30 days from 16 December end on 15 January, and that day
    // is already too late.
    const struct {
        std::map<u16, Bytes> objects;
        bool expired;
    } cases[] = {
        {{{0x2C4, {0x00}}}, false},
        {{{0x2C4, {0x01}}}, true},
        {{{0x2C4, {0xA1}}, {0x2CE, Digits("202501151150")}}, false},
        {{{0x2C4, {0xA1}}, {0x2CE, Digits("202501151149")}}, true},
        {{{0x2C4, {0xA1}}, {0x2CE, Digits("20250115115")}}, true},
        {{{0x2C4, {0xA1}}}, true},
        {{{0x2C7, Digits("20241216")}, {0x2C6, Hex("0000001E")}}, true},
        {{{0x2C7, Digits("20241217")}, {0x2C6, Hex("0000001E")}}, false},
        {{{0x2C7, Digits("20000101")}, {0x2C6, Hex("00000E41")}}, true},
        {{{0x2C7, Digits("20000101")}, {0x2C6, Hex("00000E42")}}, false},
        {{{0x2C7, Digits("20000101")}, {0x2C6, Hex("00000000")}}, false},
        {{{0x2C7, Digits("20000101")}, {0x2C6, Hex("000001")}}, false},
        {{{0x2C7, Bytes(8)}, {0x2C6, Hex("00000001")}}, false},
    };
    for (const auto& test : cases) {
        Objects("QENPKCS") = test.objects;
        // 0xE41 = 3649 days expire but 0xE42 = 3650 do not, though the date lies 25 years back: a
        // limit that long counts as none, as 0 does. The message prints the row's index.
        EXPECT_EQ(token.IsPinExpired(), test.expired) << &test - cases;
    }

    Objects("QENPKCS") = {{0x2C0, Hex("0000 0A000F00 03")}, {0x2C4, {0x01}}};
    token.Connect(false);
    EXPECT_FALSE(token.IsPinExpired()) << "A fingerprint-only user has no PIN to change.";
}

TEST_F(CardSettings, PinStateIsWrittenWhereItWasFound) {
    for (const char* place : {"", "QENPKCS"}) {
        Objects(place) = {{0x2C4, {0xA1}}, {0x2C7, Bytes(8)}};
        // In the second round the first place still holds its cleared 0x2C4, yet the order in
        // QENPKCS counts and is the one withdrawn.
        EXPECT_TRUE(IsPinChangeRequired(api));
        token.ClearMustChange();
        StampPinChangeDate(api);
        // Comparing the whole map also shows that no further object was written there.
        EXPECT_EQ(Objects(place), (std::map<u16, Bytes>{{0x2C4, {0}}, {0x2C7, Digits("20250115")}}));
    }
    WriteUserMustChange(api);
    EXPECT_EQ(Objects("QENPKCS")[0x2C4], Bytes{1});
}

}  // namespace
}  // namespace valcora::test
