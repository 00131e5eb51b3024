// The tree, the rules and the first contents of a new token. Cards in the field and other software rely on
// every line here.
#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

#include "tests/token/support/card_views.h"
#include "valcora/pin_comp.h"

namespace valcora::test {
namespace {

using sim::Profile;
using Layout = std::map<std::string, std::set<std::string>>;

// "PUBLIC/D000" -> the words that describe it: kind, size, and one for each operation's rule.
void Collect(const sim::File& folder, Layout& layout) {
    // Works on a copy, so that the children can be dropped and Describe sees the file alone. The
    // recursion has to come before the clear. A key names just the direct parent, as in
    // "PUBLIC/D000", so folder names must differ across the whole tree. The master file's name is
    // empty, which gives "/1000".
    for (sim::File file : folder.children) {
        Collect(file, layout);
        file.children.clear();
        std::istringstream line{Describe(file)};
        std::string name;
        line >> name;
        // As a set, the words compare without regard to their order.
        layout[folder.name + "/" + name] = {std::istream_iterator<std::string>{line}, {}};
    }
}

// "01,02:rule" stands for "01:rule 02:rule".
void Add(Layout& layout, const std::string& path, const std::string& description) {
    // For "82,90:any(1111)" the colon is at 5, so the loop takes the two digits at 0 and at 3 and
    // inserts "82:any(1111)" and "90:any(1111)". Words are added to those already at the path and
    // never replace them.
    std::istringstream words{description};
    for (std::string word; words >> word;) {
        const std::size_t colon = word.find(':');
        if (colon == std::string::npos) {
            layout[path].insert(word);
            continue;
        }
        for (std::size_t at = 0; at < colon; at += 3) {
            layout[path].insert(word.substr(at, 2) + word.substr(colon));
        }
    }
}

// The mode is the value of the policy "UserKeyType". The strings are rules as Describe writes them
// and must hold no blank, because Add splits its text at blanks.
struct UserRules {
    u32 mode;
    std::string user, officerOrUser, transportOfficerOrUser, officerOrPin;
};

const UserRules kPinRules{1, "all(1112)", "any(1111,1112)", "any(0001,1111,1112)", "any(1111,1112)"};
// Mode 3 asks for the finger 1122, mode 4 for PIN or finger, mode 5 for both. In mode 5 "officer
// or user" becomes two groups that must both be met: the officer 1111 meets each of them alone,
// while the user needs 1112 for the first and 1122 for the second.
const UserRules kFingerRules[] = {
    {3, "all(1122)", "any(1111,1122)", "any(0001,1111,1122)", "any(1111)"},
    {4, "any(1112,1122)", "any(1111,1112,1122)", "any(0001,1111,1112,1122)", "any(1111,1112)"},
    {5, "all(1112,1122)", "any(1111,1112)+any(1111,1122)", "any(0001,1111,1112)+any(0001,1111,1122)",
     "any(1111,1112)"},
};

// What initialisation adds to a card under the default policy.
Layout ExpectedLayout(const sim::Card& blank, const UserRules& rules) {
    const std::string free = "01,02,04:always";
    const std::string officerWrites = "01:always 02,04:all(1111)";
    // The leading blank lets this be appended to another rule text as words of its own.
    const std::string officerRemoves = " 08,20,40:all(1111)";
    const std::string userOnly = "01,02,04:" + rules.user;

    Layout layout;
    // What the blank card already holds is expected to stay unchanged, so the lines below list
    // just what is added.
    Collect(blank.Mf(), layout);
    Add(layout, "/1000", "transparent 1 " + free);
    Add(layout, "/1001", "transparent 4 " + free);
    Add(layout, "/1002", "transparent 1 " + free);
    Add(layout, "/1111", "PIN tries 15 82:any(1111) 90:never 40:any(1111)");
    Add(layout, "/1115", "PIN tries 10 82:any(1111,1115) 90:any(1111) 40:any(1111,1115)");
    Add(layout, "/1116", "PIN tries 10 82:any(1111,1116) 90:any(1111) 40:any(1111,1116)");
    Add(layout, "/2222", "PIN tries 0 82:never 90:always 40:any(1111)");
    // A mode without a PIN has no 1112 key, and mode 1 has no finger key. The rules above name no
    // key that is missing here.
    if (rules.mode != 3) {
        Add(layout, "/1112", "PIN tries 10 82:any(1111,1112) 90:any(1111) 40:any(1111,1112)");
    }
    if (rules.mode != 1) {
        Add(layout, "/1122", "fingers tries 10 82,90:any(1111) 40:any(1111,1122)");
    }
    const Profile profile = blank.State().storage.profile;
    if (profile == Profile::Protected || profile == Profile::Secure) {
        Add(layout, "/1113", "private RSA 1280 tries 3 82:never 90,A0,C0:always 40:any(1111)");
        Add(layout, "/1114", "DES 24 tries 3 82,90,A0,C0:always 40:any(1111)");
    }

    Add(layout, "/QENPKCS", "DF 0 10:always 01,02,04,08,20,40:all(1111)");
    Add(layout, "QENPKCS/C000", "transparent 161 " + officerWrites);
    Add(layout, "QENPKCS/CC00", "transparent 32 01:always 02,04:" + rules.officerOrUser);
    Add(layout, "QENPKCS/EEEE", "objects 100 01:always 02:any(1111)");
    // This follows the PIN and not the user: in mode 3, which has no PIN, the officer alone may
    // write.
    Add(layout, "QENPKCS/EEEF", "objects 100 01:always 02:" + rules.officerOrPin);
    Add(layout, "QENPKCS/PUBLIC", "DF 0 10:always " + free + officerRemoves);
    Add(layout, "QENPKCS/PRIVATE", "DF 0 10:always " + userOnly + officerRemoves);
    Add(layout, "QENPKCS/SORVEK",
        "DF 0 10:always 01,04:" + rules.user + " 02:" + rules.officerOrUser + officerRemoves);

    // The first rule text is for D000 and F000, the second for the files 4100 to 4600. They differ
    // in SORVEK alone, where everyone may read the contents and the user writes them, while the
    // other six files are open to all.
    const std::array<std::string, 3> zones[] = {{"PUBLIC/", free, free},
                                                {"PRIVATE/", userOnly, userOnly},
                                                {"SORVEK/", "01:always 02,04:" + rules.user, free}};
    for (const auto& [zone, contentRules, allocationRules] : zones) {
        Add(layout, zone + "D000", "transparent 2248 " + contentRules);
        Add(layout, zone + "F000", "linear 32x22 " + contentRules);
        for (const char* file : {"4100", "4200", "4300", "4400", "4500", "4600"}) {
            Add(layout, zone + file, "transparent 34 " + allocationRules);
        }
    }
    Add(layout, "PUBLIC/EEED", "objects 100 01:always 02:" + rules.officerOrUser);
    Add(layout, "PUBLIC/QENCARDMOD", "DF 0 10:always 01,02,04,08,20,40:" + rules.officerOrUser);
    Add(layout, "QENCARDMOD/4000", "transparent 18 " + officerWrites);
    // The two counter files also accept 0001, unlike the other files of this folder.
    Add(layout, "QENCARDMOD/4001", "transparent 8 01:always 02,04:" + rules.transportOfficerOrUser);
    Add(layout, "QENCARDMOD/4002", "transparent 10 01:always 02,04:" + rules.officerOrUser);
    Add(layout, "QENCARDMOD/4003", "transparent 8 01:always 02,04:" + rules.transportOfficerOrUser);
    Add(layout, "QENCARDMOD/DDDD", "transparent 1000 " + free);
    return layout;
}

void ExpectAllActive(const sim::File& file) {
    EXPECT_EQ(file.lifeCycle, sim::LifeCycle::Operational) << Describe(file);
    std::ranges::for_each(file.children, ExpectAllActive);
}

// Takes the expected layout by value, since it is used up: each file found on the card is struck
// off, and what is left over is missing.
void ExpectLayout(const sim::Card& card, Layout expected) {
    Layout actual;
    Collect(card.Mf(), actual);
    for (const auto& [path, words] : actual) {
        // A file nobody expected gets an empty set from operator[], so it fails here under its own
        // path. The erase then keeps that new entry out of the list of missing files.
        EXPECT_EQ(words, expected[path]) << path;
        expected.erase(path);
    }
    EXPECT_EQ(expected, Layout{}) << "missing from the card";
    // Until a file is activated its rules do not count.
    ExpectAllActive(card.Mf());
}

TEST(CardLayout, EveryProfileGoesFromBlankToUsedAndIsInitialisedAgain) {
    for (const Profile profile : kAllProfiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        // Stays const and untouched as the base for both expected layouts, while the rig changes a
        // card of its own.
        const sim::Card blank = BlankCard(profile);
        Rig rig{blank};
        rig.host.InitToken(kOfficerPin, kTokenLabel);
        ExpectLayout(rig.card, ExpectedLayout(blank, kPinRules));
        // Initialising alone gives the user no PIN. Login is refused with this error, not as a
        // wrong PIN, until the officer has set one.
        EXPECT_CK(rig.host.Login(CKU_USER, kUserPin), ckeUserPinNotInitialized);

        rig.host.Login(CKU_SO, kOfficerPin);
        rig.host.InitPin(kUserPin);
        rig.host.Logout();
        rig.host.Login(CKU_USER, kUserPin);
        rig.host.SetPin(kUserPin, kNewPin);
        UseLogin(rig.host);
        rig.host.Logout();
        // The old PIN must fail once it has been changed, and the new one must work, before the
        // card is initialised again.
        EXPECT_CK(rig.host.Login(CKU_USER, kUserPin), ckePinIncorrect);
        rig.host.Login(CKU_USER, kNewPin);
        rig.host.Logout();

        // Now the card has been used. The same layout is expected as after the first time, so
        // nothing of that use may be left in the tree, nor the user's PIN in its key.
        rig.host.InitToken(kOfficerPin, "Second");
        ExpectLayout(rig.card, ExpectedLayout(blank, kPinRules));
        EXPECT_NE(PinOf(rig.card), kNewPin);
        EXPECT_CK(rig.host.Login(CKU_USER, kNewPin), ckeUserPinNotInitialized);
        ExpectAtRest(rig);
    }
}

TEST(CardLayout, TheRulesNameTheCredentialsOfTheAuthenticationMode) {
    // The same mode goes into the policy and picks the expected rules, so each row is checked
    // against a card made for it.
    for (const UserRules& rules : kFingerRules) {
        SCOPED_TRACE(rules.mode);
        ExpectLayout(
            InitialisedCard(
                {.profile = Profile::Biometric, .policy = {{"UserKeyType", rules.mode}}, .userPin = ""}),
            ExpectedLayout(BlankCard(Profile::Biometric), rules));
    }
}

TEST(CardLayout, ThePolicyShapesKeysAndFiles) {
    sim::Card card = InitialisedCard({.profile = Profile::Biometric,
                                      .policy = {{"UserKeyType", 4},
                                                 {"UserMaxAttempts", 4},
                                                 {"UserMaxUnblock", 255},
                                                 {"MaxUnblockBio", 2},
                                                 {"AdminMaxAttempts", 6},
                                                 {"AllowCardWipe", 1},
                                                 {"LimitDF", 1},
                                                 {"PkcsDirSize", 30000},
                                                 {"UserPinHistoryCount", 3},
                                                 {"AdminPinHistoryCount", 3},
                                                 {"CardType", 5}},
                                      .userPin = ""});

    // kFingerRules[1] is the row for mode 4, the "UserKeyType" set above.
    Layout expected = ExpectedLayout(BlankCard(Profile::Biometric), kFingerRules[1]);
    // These entries change, and Add would leave the old words beside the new ones: "/1112" would
    // then hold both 10 and 4 as its tries.
    for (const char* path : {"/1111", "/1112", "/1115", "/1116", "/1122", "/2222", "/QENPKCS"}) {
        expected.erase(path);
    }
    // The wipe deletes the keys too.
    Add(expected, "/1111", "PIN tries 6 82:any(1111) 90:never 40:any(0001,1111)");
    // The 4 tries come from "UserMaxAttempts". With "UserMaxUnblock" at 255 operation 90 is never
    // allowed and the key's limit is 0, as checked below. The finger key has its own
    // "MaxUnblockBio" of 2, so there the officer keeps that operation.
    Add(expected, "/1112", "PIN tries 4 82:any(1111,1112) 90:never 40:any(0001,1111,1112)");
    Add(expected, "/1115", "PIN tries 10 82:any(1111,1115) 90:any(1111) 40:any(0001,1111,1115)");
    Add(expected, "/1116", "PIN tries 10 82:any(1111,1116) 90:any(1111) 40:any(0001,1111,1116)");
    Add(expected, "/1122", "fingers tries 4 82,90:any(1111) 40:any(0001,1111,1122)");
    Add(expected, "/2222", "PIN tries 0 82:never 90:always 40:any(0001,1111)");
    // The size is "PkcsDirSize", where the default layout has 0.
    Add(expected, "/QENPKCS", "DF 30000 10:always 01,02,04,08,20:all(1111) 40:any(0001,1111)");
    // The default layout lacks this file.
    Add(expected, "QENPKCS/B000", "cyclic 3x20 01,02,04:any(1111,1112,1122)");
    ExpectLayout(card, expected);
    EXPECT_EQ(KeyOf(card, kUserPinKey).unblockLimit, 0);
    EXPECT_EQ(KeyOf(card, kFingerKey).unblockLimit, 2);
    // "CardType" ends up in the last byte of the record, which is 0 under the default policy.
    EXPECT_EQ(FileOf(card, "QENPKCS", 0xC000).data.back(), 5);
}

TEST(CardLayout, TheFilesStartWithTheirFixedContents) {
    sim::Card card = InitialisedCard({.userPin = ""});

    for (const char* zone : {"PUBLIC", "PRIVATE", "SORVEK"}) {
        EXPECT_EQ(ToHex(ByteView{FileOf(card, zone, 0xD000).data}.first(7)), "00 D0 D0 00 00 00 00");
        const std::vector<Bytes>& hashes = FileOf(card, zone, 0xF000).records;
        ASSERT_EQ(hashes.size(), 32u);
        // The records count from 1 while the vector counts from 0. Each holds its own number and a
        // zero.
        for (u8 number = 1; number <= 32; ++number) {
            EXPECT_EQ(hashes[number - 1], (Bytes{number, 0}));
        }
        for (u16 file = 0x4100; file <= 0x4600; file += 0x100) {
            EXPECT_EQ(FileOf(card, zone, file).data, Bytes(34));
        }
    }
    EXPECT_EQ(ToHex(FileOf(card, {}, 0x1000).data), "04");
    EXPECT_EQ(ToHex(FileOf(card, "PUBLIC", 0xEEED).objects[0x2D0]), "64");
    // Byte 3 is the PIN counter and the last four bytes are the object counter, low byte first. A
    // new card thus starts at 1 and 0x00010001.
    EXPECT_EQ(ToHex(FileOf(card, "QENCARDMOD", 0x4001).data), "00 06 00 01 01 00 01 00");
    // Object 0x2C7 holds the test clock's day as eight ASCII digits.
    EXPECT_EQ(PinStateOf(card), (std::map<u16, Bytes>{{0x2C4, {0}}, {0x2C7, Hex("3230323530313135")}}));

    const ByteView record{FileOf(card, "QENPKCS", 0xC000).data};
    // Four fields padded with blanks: label and manufacturer of 32 characters each, model and
    // serial number of 16 each. Together they fill the first 96 bytes.
    EXPECT_EQ(TextOf(record.first(96)),
              "Test token                      Sorvek                          "
              "QENCard Crypto  5643000000000001");
    // The other 65 bytes follow the order of CK_TOKEN_INFO, numbers with the low byte first. The
    // flags are 0x00080405, without the 0x8 of an initialised user PIN, since this card was given
    // none. PINs may have 3 to 16 characters, and the card type comes last.
    EXPECT_EQ(ToHex(record.subspan(96)),
              ToHex(Hex("05040800 00000000 00000000 00000000 00000000 10000000 03000000 FFFFFFFF 00000000"
                        "FFFFFFFF 00000000 0100 0100 00000000000000000000000000000000 00")));
    // The label is stored twice and both copies must agree at the start.
    EXPECT_EQ(TextOf(FileOf(card, "QENPKCS", 0xCC00).data), TextOf(record.first(32)));
}

// Each of the three groups of the move stands alone: one that lacks an object stays in the master file, and
// the others move all the same.
TEST(CardLayout, APolicyObjectMissingFromTheMasterFileKeepsOnlyItsOwnFileBehind) {
    using Objects = std::map<u16, Bytes>;
    // 0x2C0 belongs to the policy objects in EEEE and 0x2C4 to the PIN state in EEEF, so each
    // round holds back one of the two files and lets the other move.
    for (const u16 missing : {u16{0x2C0}, u16{0x2C4}}) {
        SCOPED_TRACE(missing);
        Rig rig{BlankCard()};
        // Writing the policy back with this flag set gives the PIN state its object 0x2C4 with the
        // value 01, which the second round then removes.
        PinComp policy{};
        rig.host.Files().ReadPinComp(&policy, sizeof policy);
        policy.UserMustChange = 1;
        rig.host.Files().WritePinComp(&policy, sizeof policy);
        Objects& policyObjects = FileOf(rig.card, {}, 0xEEEE).objects;
        Objects& pinState = FileOf(rig.card, {}, 0xEEEF).objects;
        ASSERT_EQ(pinState.at(0x2C4), Bytes{0x01});
        // Gone in both rounds. The second round moves the policy file all the same, so this object
        // is not one that the move depends on.
        policyObjects.erase(0x2C5);
        (missing == 0x2C0 ? policyObjects : pinState).erase(missing);
        // Copies, taken after the objects are removed and before the token is initialised. A file
        // that moves disappears from the master file, so the references above must not be used
        // after that.
        const Objects policyBefore = policyObjects;
        Objects pinStateBefore = pinState;
        // The user's first PIN is dated on the way.
        const std::string_view today = "20250115";
        pinStateBefore[0x2C7] = Bytes(today.begin(), today.end());
        // A policy that no card takes, so that the registry cannot write the objects again.
        const PolicyInRegistry unfit{{{"CardType", 6}}};
        rig.host.InitToken(kOfficerPin, kTokenLabel);

        sim::File& application = *rig.card.FindDf("QENPKCS");
        if (missing == 0x2C0) {
            EXPECT_EQ(application.Child(0xEEEE), nullptr);
            EXPECT_EQ(FileOf(rig.card, {}, 0xEEEE).objects, policyBefore);
            Objects moved = pinStateBefore;
            // On its way to the application 0x2C4 goes from 01 to A1 and the time stamp 0x2CE is
            // added. The PIN state that stays behind in the other round gets neither.
            moved[0x2C4] = {0xA1};
            const std::string_view stamp = "202501151200";  // The test clock's local time.
            moved[0x2CE] = Bytes(stamp.begin(), stamp.end());
            EXPECT_EQ(PinStateOf(rig.card), moved);
            EXPECT_EQ(rig.card.Mf().Child(0xEEEF), nullptr);
        } else {
            EXPECT_EQ(FileOf(rig.card, "QENPKCS", 0xEEEE).objects, policyBefore);
            // The object removed above stays absent: the move does not fill the gap with a
            // default.
            EXPECT_FALSE(FileOf(rig.card, "QENPKCS", 0xEEEE).objects.contains(0x2C5));
            EXPECT_EQ(rig.card.Mf().Child(0xEEEE), nullptr);
            EXPECT_EQ(application.Child(0xEEEF), nullptr);
            // Stays in the master file, unchanged but for the day of the first PIN.
            EXPECT_EQ(FileOf(rig.card, {}, 0xEEEF).objects, pinStateBefore);
        }
        // The third group is written in both rounds, whichever of the other two stays behind.
        EXPECT_EQ(FileOf(rig.card, "PUBLIC", 0xEEED).objects, (Objects{{0x2D0, {100}}}));
    }
}

}  // namespace
}  // namespace valcora::test
