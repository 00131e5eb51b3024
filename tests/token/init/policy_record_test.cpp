// The policy between the registry, the host's record and the card's data objects.
#include "token/policy/policy_record.h"

#include <bit>
#include <cstring>

#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/token/support/card_views.h"
#include "token/valcora_token.h"

namespace valcora::test {
namespace {

using Objects = std::map<u16, std::string>;

std::string BytesOf(const PinComp& policy) {
    return ToHex(std::bit_cast<std::array<u8, sizeof policy>>(policy));
}

Objects ObjectsOf(sim::Card& card, std::string_view folder) {
    Objects objects;
    for (const u16 file : {u16{0xEEEE}, u16{0xEEEF}}) {
        for (const auto& [tag, value] : FileOf(card, folder, file).objects) {
            objects[tag] = ToHex(value);
        }
    }
    return objects;
}

// No two neighbours are equal.
PinComp DistinctPolicy() {
    return {.version = 11,
            .UserKeyType = 4,
            .UserMaxChars = 15,
            .UserMinChars = 9,
            .UserMinNum = 1,
            .UserMinAlphaNumeric = 7,
            .UserMinNonAlphaNumeric = 2,
            .UserMinLower = 3,
            .UserMinUpper = 4,
            .UserMinAlphaBetic = 8,
            .UserMaxUnblock = 200,
            .UserMaxAttempts = 5,
            .UserMustChange = 1,
            .AdminIsChalRes = 1,
            .AdminMaxChars = 14,
            .AdminMinChars = 10,
            .AdminMinNum = 2,
            .AdminMinAlphaNumeric = 6,
            .AdminMinNonAlphaNumeric = 1,
            .AdminMinLower = 4,
            .AdminMinUpper = 3,
            .AdminMinAlphaBetic = 5,
            .AdminMaxAttempts = 7,
            .LimitDF = 1,
            .PkcsDirSize = 0x7531,
            .CardType = 3,
            .DeltaInMinutes = 0x01020304,
            .DeltaInDays = 90,
            .PinChangeDate = {'2', '0', '2', '5', '0', '1', '1', '5'},
            .UserPinHistoryCount = 6,
            .AllowCardWipe = 2,
            .ImageQuality = 77,
            .EnrollmentPurpose = 0x0A0B0C0D,
            .MaxBioFingers = 3,
            .GenerateX931RsaKeys = 1,
            .MaxUnblockBio = 9,
            .UserMustChangeAfterUnlock = 4,
            .Occurrence = 11,
            .Sequence = 12,
            .AdminOccurrence = 13,
            .AdminSequence = 14};
}

const Objects kDistinctObjects{{0x2C0, "75 31 05 C8 07 01 04"},
                               {0x2C1, "03"},
                               {0x2C2, "00 09 0F 08 07 04 03 01 02 06 0B 0C"},
                               {0x2C3, "00 0A 0E 05 06 03 04 02 01 00 0D 0E"},
                               {0x2C4, "01"},
                               {0x2C5, "01 02 03 04"},
                               {0x2C6, "00 00 00 5A"},
                               {0x2C7, "32 30 32 35 30 31 31 35"},
                               {0x2C8, "02"},
                               {0x2C9, "4D"},
                               {0x2CA, "0A 0B 0C 0D"},
                               {0x2CB, "03"},
                               {0x2CC, "01"},
                               {0x2CD, "09"},
                               {0x2CF, "04"}};

class PolicyRecord : public TokenTest {
protected:
    PolicyRecord() : TokenTest(BlankCard(sim::Profile::Biometric)) {}

    void Write(PinComp policy, u32 length = sizeof(PinComp)) { host.Files().WritePinComp(&policy, length); }

    PinComp Read(PinComp policy = {}, u32 length = sizeof(PinComp)) {
        host.Files().ReadPinComp(&policy, length);
        return policy;
    }
};

TEST_F(PolicyRecord, ACardWithoutPolicyReadsAsTheDefaults) {
    PinComp defaults{.version = 11,
                     .UserKeyType = 1,
                     .UserMaxChars = 16,
                     .UserMaxAttempts = 10,
                     .AdminMaxChars = 16,
                     .AdminMaxAttempts = 255,
                     .ImageQuality = 51,
                     .EnrollmentPurpose = 214748,
                     .MaxBioFingers = 1,
                     .Occurrence = 255,
                     .Sequence = 255,
                     .AdminOccurrence = 255,
                     .AdminSequence = 255};
    EXPECT_EQ(BytesOf(Read(DistinctPolicy())), BytesOf(defaults));
}

TEST_F(PolicyRecord, EveryFieldHasItsPlaceAndOutlivesInitialisations) {
    PinComp policy = DistinctPolicy();
    Write(policy);
    EXPECT_EQ(ObjectsOf(card, {}), kDistinctObjects);
    EXPECT_EQ(BytesOf(Read()), BytesOf(policy));

    // The order to change the PIN gains ten minutes of grace and a time stamp.
    Objects moved = kDistinctObjects;
    moved[0x2C4] = "A1";
    moved[0x2CE] = ToHex(ViewOf("202501151200"));
    for (int run = 0; run < 2; ++run) {
        host.InitToken(kOfficerPin);
        EXPECT_EQ(ObjectsOf(card, "QENPKCS"), moved);
        EXPECT_EQ(BytesOf(Read()), BytesOf(policy));
    }
}

TEST_F(PolicyRecord, ValuesAreClampedToWhatTheCardHolds) {
    MachineSettings().SetDword("BioImageQuality", 80);
    Write({.UserMaxChars = 300,
           .UserMinChars = 40,
           .UserMinNum = -3,
           .UserMaxUnblock = 1000,
           .UserMaxAttempts = 20,
           .AdminMaxAttempts = -1,
           .PkcsDirSize = 5000,
           .AdminPinHistoryCount = 4,
           .MaxUnblockBio = 0x1234});
    Objects objects = ObjectsOf(card, {});
    EXPECT_EQ(objects[0x2C0], "00 00 0F FF 00 00 01");
    EXPECT_EQ(objects[0x2C2], "00 10 10 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(objects[0x2C3], "00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(objects[0x2C9], "50");
    EXPECT_EQ(objects[0x2CD], "34");

    MachineSettings().SetDword("BioImageQuality", 33);
    EXPECT_EQ(Read({.ImageQuality = 9}).ImageQuality, 33);
}

// Only a value that a record or the registry's policy names goes before the machine's, and only on its way to
// the card.
TEST_F(PolicyRecord, TheMachinesImageQualityGoesBeforeTheCards) {
    MachineSettings().SetDword("BioImageQuality", 80);
    PinComp policy = Read();
    policy.ImageQuality = 77;
    Write(policy);
    EXPECT_EQ(ObjectsOf(card, {})[0x2C9], "4D");
    EXPECT_EQ(Read().ImageQuality, 80);

    host.InitToken(kOfficerPin);
    EXPECT_EQ(ObjectsOf(card, "QENPKCS")[0x2C9], "50");
    const PolicyInRegistry registry{{{"ImageQuality", 60}}};
    host.InitToken(kOfficerPin);
    EXPECT_EQ(ObjectsOf(card, "QENPKCS")[0x2C9], "3C");
    EXPECT_EQ(Read().ImageQuality, 80);
}

TEST_F(PolicyRecord, APolicyThatDoesNotFitTheCardIsNotWritten) {
    Insert(BlankCard(sim::Profile::Old));
    host.Connect();
    EXPECT_CK(Write({.DSSupport = 1}), ckeDataInvalid);
    EXPECT_CK(Write({.CardType = 0x07}), ckeDataInvalid);
    EXPECT_CK(Write({.UserKeyType = 3}), ckeQenBiometricNotSupported);
    EXPECT_CK(Write({.UserKeyType = 5}), ckeQenBiometricNotSupported);
    EXPECT_CK(Write({.GenerateX931RsaKeys = 1}), ckeQenX931RsaNotSupported);
    EXPECT_CK(host.Files().WritePinComp(nullptr, sizeof(PinComp)), ckeArgumentsBad);
    EXPECT_CK(host.Files().ReadPinComp(nullptr, sizeof(PinComp)), ckeArgumentsBad);
    EXPECT_EQ(card.Mf(), BlankCard(sim::Profile::Old).Mf());
}

TEST_F(PolicyRecord, OlderRecordsAreUpgradedAndNeverOverrun) {
    const LogCapture log;
    const std::tuple<u32, u32, Objects> cases[] = {
        {11, 200, {{0x2CD, "00"}}},
        {10,
         90,
         {{0x2CD, "00"},
          {0x2C2, "00 09 0F 08 07 04 03 01 02 06 FF FF"},
          {0x2C3, "00 0A 0E 05 06 03 04 02 01 00 FF FF"}}},
        {7,
         90,
         {{0x2CD, "00"},
          {0x2C2, "00 09 0F 08 07 04 03 01 02 01 FF FF"},
          {0x2C3, "00 0A 0E 05 06 03 04 02 01 00 FF FF"},
          {0x2C8, "00"},
          {0x2CC, "00"},
          {0x2CF, "00"}}},
    };
    for (auto [version, length, expected] : cases) {
        PinComp policy = DistinctPolicy();
        policy.version = version;
        Write(policy, length);
        expected.insert(kDistinctObjects.begin(), kDistinctObjects.end());
        EXPECT_EQ(ObjectsOf(card, {}), expected) << version;
    }
    EXPECT_TRUE(Contains(log.PrimaryText(), "\n writePinComp comp->version = 7"));

    const PinComp shortRead = Read({.version = 7, .UserPinHistoryCount = 99}, 72);
    EXPECT_TRUE(Contains(log.PrimaryText(), "\n readPinComp comp->version = 7"));
    EXPECT_EQ(shortRead.version, 11u);
    EXPECT_EQ(shortRead.DeltaInDays, 90u);
    EXPECT_EQ(shortRead.UserPinHistoryCount, 99);
}

TEST_F(PolicyRecord, ShortObjectsOfEarlierCardsAreRead) {
    Write(DistinctPolicy());
    std::map<u16, Bytes>& objects = FileOf(card, {}, 0xEEEE).objects;
    objects[0x2C0] = Hex("00 00 03 04 05 01");
    objects[0x2C1] = {};
    objects[0x2C2].resize(9);
    objects[0x2C3].resize(7);
    objects[0x2CA].resize(3);
    FileOf(card, {}, 0xEEEF).objects[0x2C4] = {0x35};

    const PinComp policy = Read({.PkcsDirSize = 7, .CardType = 8, .UserPinHistoryCount = 99});
    EXPECT_EQ(std::tuple(policy.LimitDF, policy.PkcsDirSize, policy.AdminMaxAttempts), std::tuple(0, 7u, 5));
    EXPECT_EQ(std::tuple(policy.AdminIsChalRes, policy.UserKeyType, policy.CardType), std::tuple(0, 1, 8));
    EXPECT_EQ(std::tuple(policy.UserMinNonAlphaNumeric, policy.UserPinHistoryCount), std::tuple(2, 99));
    EXPECT_EQ(std::tuple(policy.AdminMinChars, policy.AdminMaxChars), std::tuple(0, 16));
    EXPECT_EQ(policy.EnrollmentPurpose, 214748u);
    EXPECT_EQ(policy.UserMustChange, 5);
}

TEST_F(PolicyRecord, TheRegistryGoesOverTheCardsPolicyWithinItsLimits) {
    PinComp onCard = DistinctPolicy();
    std::memcpy(onCard.PinChangeDate, "19990101", 8);
    Write(onCard);
    const PolicyInRegistry registered{{{"UserKeyType", 5},
                                       {"UserMaxAttempts", 200},
                                       {"UserMaxUnblock", 256},
                                       {"AdminMaxAttempts", 200},
                                       {"UserMinChars", 40},
                                       {"UserMaxChars", 16},
                                       {"Occurrence", 2},
                                       {"AdminOccurrence", 3},
                                       {"ImageQuality", 101},
                                       {"MaxBioFingers", 11},
                                       {"DeltaInDays", 30},
                                       {"DSSupport", 1}}};
    auto& token = dynamic_cast<ValcoraToken&>(host.Token());
    token.WithOperation(Verify::No, Clear::No, [&] { ApplyPersonalization(token); });

    Objects expected{{0x2C0, "75 31 0A 00 0F 01 01"},
                     {0x2C2, "00 10 10 08 07 04 03 01 02 06 02 0C"},
                     {0x2C3, "00 0A 0E 05 06 03 04 02 01 00 03 0E"},
                     {0x2C6, "00 00 00 1E"},
                     {0x2C9, "33"},
                     {0x2CB, "01"}};
    expected.insert(kDistinctObjects.begin(), kDistinctObjects.end());
    EXPECT_EQ(ObjectsOf(card, {}), expected);
}

// A policy that the card cannot take is not written, and nothing is in its place: the token gets the policy
// that the master file holds, if any, as it is.
TEST(PolicyAtInitialisation, APolicyThatTheCardCannotTakeIsLeftOut) {
    const Policy unwritable[] = {{{"UserKeyType", 3}, {"UserMinChars", 8}},
                                 {{"CardType", 6}, {"UserMinChars", 8}}};
    for (const Policy& registry : unwritable) {
        for (const bool initialised : {false, true}) {
            Rig rig{initialised ? InitialisedCard() : BlankCard()};
            const PolicyInRegistry policy{registry};
            rig.host.InitToken(kOfficerPin);
            EXPECT_EQ(rig.card.Find("QENPKCS", 0xEEEE), nullptr);
            EXPECT_EQ(rig.card.Find("QENPKCS", 0xEEEF), nullptr);
            EXPECT_EQ(rig.card.Find("QENPKCS", 0xB000), nullptr);
            rig.host.Login(CKU_SO, kOfficerPin);
            const u32 days = 30;
            EXPECT_CK(rig.host.Files().SetDeltaInDays(&days, sizeof days), ckeDeviceError);
        }

        Rig rig{BlankCard()};
        PinComp written{};
        rig.host.Files().ReadPinComp(&written, sizeof written);
        written.UserMinChars = 5;
        rig.host.Files().WritePinComp(&written, sizeof written);
        const PolicyInRegistry policy{registry};
        rig.host.InitToken(kOfficerPin);
        EXPECT_EQ(ToHex(PolicyObjectOf(rig.card, 0x2C2)), "00 05 10 00 00 00 00 00 00 00 FF FF");
    }
}

// The card does not tell a key's limit, so the report has to match what initialisation gave the keys.
TEST(PolicyAtInitialisation, TheReportedTriesAreThoseThatTheCardCounts) {
    const Policy cases[] = {
        {},
        {{"AdminMaxAttempts", 5}, {"UserMaxAttempts", 4}},
        {{"UserKeyType", 3}, {"AdminMaxAttempts", 5}},
        {{"CardType", 6}, {"AdminMaxAttempts", 5}},
    };
    for (const Policy& registry : cases) {
        SCOPED_TRACE(&registry - cases);
        for (const bool initialised : {false, true}) {
            Rig rig{initialised ? InitialisedCard() : BlankCard()};
            const PolicyInRegistry policy{registry};
            rig.host.InitToken(kOfficerPin);
            PinComp reported{};
            rig.host.Files().ReadPinComp(&reported, sizeof reported);
            EXPECT_EQ(reported.AdminMaxAttempts, rig.card.TriesLeft(kOfficerKey));
            EXPECT_EQ(reported.UserMaxAttempts, rig.card.TriesLeft(kUserPinKey));
        }
    }
}

// A card that keeps its issuer's officer key keeps that key's tries, which the card does not tell. Without a
// policy, the report has none for it, rather than the three of a key that initialisation makes.
TEST(PolicyAtInitialisation, AKeptOfficerKeyIsNotReportedWithTheTriesOfANewOne) {
    for (const bool kept : {true, false}) {
        Rig rig{InitialisedCard({.profile = kept ? sim::Profile::PreIssued : sim::Profile::Standard})};
        const PolicyInRegistry unwritable{{{"CardType", 6}}};
        rig.host.InitToken(kOfficerPin);
        ASSERT_EQ(rig.card.Find("QENPKCS", 0xEEEE), nullptr);
        EXPECT_EQ(rig.card.TriesLeft(kOfficerKey), kept ? 15 : 3);
        PinComp reported{};
        rig.host.Files().ReadPinComp(&reported, sizeof reported);
        EXPECT_EQ(reported.AdminMaxAttempts, kept ? 255 : 3);
        EXPECT_EQ(reported.UserMaxAttempts, rig.card.TriesLeft(kUserPinKey));
    }
}

}  // namespace
}  // namespace valcora::test
