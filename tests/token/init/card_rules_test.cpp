// Who may do what to a new token, asked of the card itself. Every connection leaves the transport key
// verified and any program can present it, so what that key or nothing at all may change is listed in
// docs/security.md with the reason it is safe, and the list and the card must agree.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>

#include "tests/token/support/card_views.h"
#include "valcora/pin_comp.h"

namespace valcora::test {
namespace {

using sim::FileKind;
using sim::Profile;

// A rule's mode byte, as the card checks it, and the word the list uses for it.
struct Operation {
    u8 mode;
    const char* word;
};

constexpr Operation kOnFiles[] = {{0x02, "update"}, {0x04, "write"}, {0x40, "delete"}};
constexpr Operation kOnFolders[] = {{0x01, "delete in"},         {0x02, "create files in"},
                                    {0x04, "create folders in"}, {0x08, "deactivate"},
                                    {0x20, "terminate"},         {0x40, "delete"}};
constexpr Operation kOnDataObjects[] = {{0x02, "put data in"}, {0x40, "delete"}};
constexpr Operation kOnKeys[] = {
    {0x82, "change"}, {0x90, "unblock"}, {0xA0, "sign with"}, {0xC0, "decipher with"}, {0x40, "delete"}};

std::span<const Operation> OperationsOn(const sim::File& file) {
    switch (file.kind) {
        case FileKind::Df:
            return kOnFolders;
        case FileKind::Key:
            return kOnKeys;
        case FileKind::DataObjects:
            return kOnDataObjects;
        default:
            return kOnFiles;
    }
}

struct Party {
    const char* name;
    std::vector<u16> keys;
};

const Party kNobody{"nobody", {}};
const Party kTransport{"transport", {kTransportKey}};

// "QENPKCS/C000", "QENPKCS" for a folder, "/1112" in the master file and "/" for the master file itself.
struct Target {
    std::string path;
    std::string df;
    std::optional<u16> id;
    const sim::File* file;
};

void CollectTargets(const sim::File& folder, std::vector<Target>& targets) {
    for (const sim::File& child : folder.children) {
        if (child.kind == FileKind::Df) {
            targets.push_back({child.name, child.name, std::nullopt, &child});
            CollectTargets(child, targets);
        } else {
            targets.push_back(
                {folder.name + "/" +
                     ToHex(Bytes{static_cast<u8>(child.id >> 8), static_cast<u8>(child.id)}).erase(2, 1),
                 folder.name, child.id, &child});
        }
    }
}

std::vector<Target> TargetsOf(const sim::Card& card) {
    std::vector<Target> targets{{"/", {}, std::nullopt, &card.Mf()}};
    CollectTargets(card.Mf(), targets);
    return targets;
}

// One line of the list: what a party without the user's or the officer's key may do to one file.
struct Entry {
    std::string path;
    std::string operation;
    std::string party;  // "nobody" or "transport"; nobody's rights are the transport key's too.
    bool onlyWithWipe = false;

    auto operator<=>(const Entry&) const = default;
};

std::string Show(const std::set<Entry>& entries) {
    std::ostringstream out;
    for (const Entry& entry : entries) {
        out << "  " << entry.path << " | " << entry.party << (entry.onlyWithWipe ? " (AllowCardWipe)" : "")
            << " | " << entry.operation << "\n";
    }
    return out.str();
}

// The weakest party that may do each thing on the card.
std::set<Entry> EntriesOf(const sim::Card& card, bool onlyWithWipe) {
    std::set<Entry> entries;
    for (const Target& target : TargetsOf(card)) {
        for (const Operation& operation : OperationsOn(*target.file)) {
            for (const Party* party : {&kNobody, &kTransport}) {
                if (card.Allows(target.df, target.id, operation.mode, party->keys)) {
                    entries.insert({target.path, operation.word, party->name, onlyWithWipe});
                    break;
                }
            }
        }
    }
    return entries;
}

struct Variant {
    const char* name;
    CardRecipe recipe;
};

std::vector<Variant> Variants() {
    std::vector<Variant> variants;
    for (const Profile profile : kAllProfiles) {
        variants.push_back({"PIN", {.profile = profile}});
    }
    for (const u32 mode : {3U, 4U, 5U}) {
        variants.push_back(
            {"fingers", {.profile = Profile::Biometric, .policy = {{"UserKeyType", mode}}, .userPin = ""}});
    }
    return variants;
}

// The rows of the list's table: "| `path` | party | operation, operation | why |".
std::set<Entry> ListedEntries() {
    std::ifstream page{VALCORA_SECURITY_PAGE};
    EXPECT_TRUE(page.is_open()) << VALCORA_SECURITY_PAGE;
    std::set<Entry> entries;
    bool inList = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with("## ")) {
            inList = line == "## What the transport key may change";
            continue;
        }
        if (!inList || !line.starts_with("| `")) {
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream row{line.substr(1)};
        for (std::string cell; std::getline(row, cell, '|');) {
            cells.push_back(cell.substr(cell.find_first_not_of(' '),
                                        cell.find_last_not_of(' ') + 1 - cell.find_first_not_of(' ')));
        }
        if (cells.size() < 4) {
            ADD_FAILURE() << "a row of the list lacks a cell: " << line;
            continue;
        }
        const bool onlyWithWipe = cells[1].find("AllowCardWipe") != std::string::npos;
        const std::string party = cells[1].substr(0, cells[1].find_first_of(" ,"));
        // The first cell names one file or several, each in backquotes.
        std::istringstream paths{cells[0]};
        std::string path;
        std::getline(paths, path, '`');
        while (std::getline(paths, path, '`')) {
            std::istringstream operations{cells[2]};
            for (std::string operation; std::getline(operations, operation, ',');) {
                operation.erase(0, operation.find_first_not_of(' '));
                entries.insert({path, operation, party, onlyWithWipe});
            }
            std::getline(paths, path, '`');
        }
    }
    return entries;
}

TEST(CardRules, WhatTheTransportKeyOrNobodyMayChangeIsListedWithItsReason) {
    std::set<Entry> onCards;
    for (const Variant& variant : Variants()) {
        const std::set<Entry> entries = EntriesOf(InitialisedCard(variant.recipe), false);
        onCards.insert(entries.begin(), entries.end());
    }
    // What the wipe adds.
    std::set<Entry> withWipe;
    for (Variant variant : Variants()) {
        variant.recipe.policy["AllowCardWipe"] = 1;
        const std::set<Entry> entries = EntriesOf(InitialisedCard(variant.recipe), true);
        withWipe.insert(entries.begin(), entries.end());
    }
    for (Entry entry : withWipe) {
        Entry withoutWipe = entry;
        withoutWipe.onlyWithWipe = false;
        if (!onCards.contains(withoutWipe)) {
            onCards.insert(entry);
        }
    }

    const std::set<Entry> listed = ListedEntries();
    std::set<Entry> unlisted;
    std::ranges::set_difference(onCards, listed, std::inserter(unlisted, unlisted.end()));
    std::set<Entry> stale;
    std::ranges::set_difference(listed, onCards, std::inserter(stale, stale.end()));
    EXPECT_EQ(unlisted, std::set<Entry>{}) << "allowed by the card, missing from the list:\n"
                                           << Show(unlisted);
    EXPECT_EQ(stale, std::set<Entry>{}) << "in the list, not allowed by the card:\n" << Show(stale);
}

// Every token rule names keys of the master file by id, so whoever could delete one and make another under
// its id would be that key's holder to every file of the token.
TEST(CardRules, OnlyTheOfficerOrTheKeysHolderDeletesAKeyOfTheMasterFile) {
    const std::map<u16, std::vector<u16>> holders = {
        {kOfficerKey, {}},
        {kUserPinKey, {kUserPinKey}},
        {kFingerKey, {kFingerKey}},
        {0x2222, {}},
        {0x1113, {}},
        {0x1114, {}},
        {0x1115, {0x1115}},
        {0x1116, {0x1116}},
    };
    for (const Variant& variant : Variants()) {
        const sim::Card card = InitialisedCard(variant.recipe);
        SCOPED_TRACE(Describe(card.Mf()));
        for (const auto& [key, holder] : holders) {
            if (card.Find({}, key) == nullptr) {
                continue;
            }
            SCOPED_TRACE(key);
            EXPECT_FALSE(card.Allows({}, key, 0x40, {}));
            EXPECT_FALSE(card.Allows({}, key, 0x40, {kTransportKey}));
            EXPECT_TRUE(card.Allows({}, key, 0x40, {kOfficerKey}));
            // The master file's own rule wants the transport key as well.
            if (!holder.empty()) {
                EXPECT_TRUE(card.Allows({}, key, 0x40, {kTransportKey, holder.front()}));
            }
        }
    }
}

// The raw commands of a program on the reader that knows the transport PIN from the machine's settings, and
// nothing else, after the user has been at work.
TEST(CardRules, AStrangerWithTheTransportKeyCannotDeleteTheUsersPinOrTheOfficers) {
    Rig rig{InitialisedCard()};
    rig.host.Login(CKU_USER, kUserPin);
    UseLogin(rig.host);
    const auto send = [&](const char* command) { return ToHex(rig.card.Exchange(Hex(command)).reply); };
    EXPECT_EQ(send("00 20 00 81 08 56414C434F524131"), "90 00");
    EXPECT_EQ(send("00 A4 00 0C 02 3F 00"), "90 00");
    EXPECT_EQ(send("00 E4 02 00 02 11 12"), "69 82");
    EXPECT_EQ(send("00 E4 02 00 02 11 11"), "69 82");
    EXPECT_EQ(PinOf(rig.card), kUserPin);
    UseLogin(rig.host);
}

// In a mode of PIN and finger together, a finger alone is no user, and gains nothing over nobody.
TEST(CardRules, AFingerAloneIsNoUserWhereThePinIsNeededToo) {
    const sim::Card card =
        InitialisedCard({.profile = Profile::Biometric, .policy = {{"UserKeyType", 5}}, .userPin = ""});
    for (const Target& target : TargetsOf(card)) {
        // Its holder may delete it, and needs the PIN as well for anything of the user's.
        if (target.path == "/1122") {
            continue;
        }
        for (const Operation& operation : OperationsOn(*target.file)) {
            const bool transportMay = card.Allows(target.df, target.id, operation.mode, kTransport.keys);
            EXPECT_EQ(card.Allows(target.df, target.id, operation.mode, {kTransportKey, kFingerKey}),
                      transportMay)
                << target.path << " " << operation.word;
        }
    }
}

// The import keys come first and are active before the officer's key is whole; only an officer may delete
// them. A run cut off in between must not leave them to nobody.
TEST(CardRules, ARunCutOffBeforeTheOfficersKeyLeavesNoKeyThatNobodyMayDelete) {
    std::size_t skip = 0;
    for (bool struck = true; struck && skip < 40; ++skip) {
        SCOPED_TRACE(skip);
        Rig rig{BlankCard(Profile::Secure)};
        rig.card.InjectFault([&card = rig.card](ByteView) { return card.Find({}, 0x1113) != nullptr; },
                             sim::Fault::PullBefore(), skip);
        const std::string outcome = OutcomeOf([&] { rig.host.InitToken(kOfficerPin); });
        struck = !rig.card.FaultPending();
        rig.Reinsert();
        rig.host.Connect();
        EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeOK) << outcome;
        EXPECT_EQ(KeyOf(rig.card, kOfficerKey).triesLeft, KeyOf(rig.card, kOfficerKey).tryLimit);
        rig.host.Login(CKU_SO, kOfficerPin);
    }
    EXPECT_GT(skip, 10u);
}

// Another process writes the master file's policy, which anybody may, and then the officer initialises the
// card again. A wipe, or a PIN or officer's key without tries, which a stranger could then try without end,
// comes only from the registry or the old token's own policy.
TEST(CardRules, AStrangersPolicyInTheMasterFileGrantsNeitherAWipeNorAPinWithoutTries) {
    const struct {
        const char* name;
        Policy oldToken;
        Policy registry;
        bool wipe;
        int userTries;
        int officerTries;
    } cases[] = {
        {"only the stranger's", {}, {}, false, 10, 15},
        {"the old token's own",
         {{"AllowCardWipe", 1}, {"UserMaxAttempts", 0}, {"AdminMaxAttempts", 0}},
         {},
         true,
         0,
         0},
        {"the old token's tries", {{"UserMaxAttempts", 4}, {"AdminMaxAttempts", 3}}, {}, false, 4, 3},
        {"the registry's",
         {},
         {{"AllowCardWipe", 1}, {"UserMaxAttempts", 0}, {"AdminMaxAttempts", 0}},
         true,
         0,
         0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Rig rig{WithAStrangersPolicy(InitialisedCard({.policy = row.oldToken}))};

        const PolicyInRegistry registry{row.registry};
        rig.host.InitToken(kOfficerPin);
        EXPECT_EQ(rig.card.Allows("QENPKCS", std::nullopt, 0x40, {kTransportKey}), row.wipe);
        EXPECT_EQ(rig.card.Allows({}, kUserPinKey, 0x40, {kTransportKey}), row.wipe);
        EXPECT_EQ(KeyOf(rig.card, kUserPinKey).tryLimit, row.userTries);
        EXPECT_EQ(KeyOf(rig.card, kOfficerKey).tryLimit, row.officerTries);
    }
}

// On a card that holds no token, the transport key may make folders in the master file: a stranger makes a
// token's folder of its own whose policy grants the wipe and keys without tries, next to the same in the
// master file's policy, and then the officer initialises what looks like a blank card. No old token had that
// policy, so the new token must not take it from the stranger's folder.
TEST(CardRules, AStrangersTokenFolderOnACardWithoutATokenGrantsNothing) {
    const Policy granted{{"AllowCardWipe", 1}, {"UserMaxAttempts", 0}, {"AdminMaxAttempts", 0}};
    const sim::Card model = InitialisedCard({.policy = granted});
    const sim::File* modelFolder = model.FindDf("QENPKCS");
    ASSERT_NE(modelFolder, nullptr);
    const auto policyFile =
        std::ranges::find_if(modelFolder->children, [](const sim::File& file) { return file.id == 0xEEEE; });
    ASSERT_NE(policyFile, modelFolder->children.end());

    sim::Card card = BlankCard();
    ASSERT_TRUE(card.Allows({}, std::nullopt, 0x04, {kTransportKey}));
    sim::File planted = *policyFile;
    planted.rules.clear();
    card.Mf().children.push_back(sim::File{.kind = FileKind::Df,
                                           .name = "QENPKCS",
                                           .lifeCycle = sim::LifeCycle::Operational,
                                           .children = {planted}});

    Rig rig{WithAStrangersPolicy(card)};

    EXPECT_CK(rig.host.InitToken(kOfficerPin), ckeOK);
    EXPECT_FALSE(rig.card.Allows("QENPKCS", std::nullopt, 0x40, {kTransportKey}));
    EXPECT_FALSE(rig.card.Allows({}, kUserPinKey, 0x40, {kTransportKey}));
    EXPECT_FALSE(rig.card.Allows({}, kOfficerKey, 0x40, {kTransportKey}));
    EXPECT_EQ(KeyOf(rig.card, kOfficerKey).tryLimit, 15);
}

}  // namespace
}  // namespace valcora::test
