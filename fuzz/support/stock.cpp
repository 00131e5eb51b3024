/*
 * Makes the cards that an input can choose, each once per process. CardOf keeps them in a static
 * map; on a miss it initialises a card from RecipeOf, logs the user in on a rig, creates the
 * sample objects and stores a snapshot, whereas a blank card skips all of that. The caller gets a
 * const reference to the kept card, so whoever wants to disturb it must work on a copy.
 */
#include "fuzz/support/stage.h"
#include "tests/token/support/samples.h"

namespace valcora::fuzz {
namespace {

using sim::Profile;

test::CardRecipe RecipeOf(Stock stock) {
    switch (stock) {
        case Stock::Standard:
            return {.policy = {{"UserPinHistoryCount", 2},
                               {"DeltaInDays", 30},
                               {"DeltaInMinutes", 5},
                               {"AllowCardWipe", 1}}};
        case Stock::Protected:
            return {.profile = Profile::Protected};
        case Stock::Secure:
            return {.profile = Profile::Secure, .policy = {{"AdminIsChalRes", 1}}};
        case Stock::PinOrFinger:
            return {.profile = Profile::Biometric, .policy = {{"UserKeyType", 4}}, .fingers = {2, 7}};
        case Stock::PinAndFinger:
            return {.profile = Profile::Biometric, .policy = {{"UserKeyType", 5}}, .fingers = {2}};
        // Only Old arrives here, because CardOf gives Blank a card without a recipe.
        default:
            return {.profile = Profile::Old};
    }
}

// The values are short, so that an edit is likely to hit a type or a length.
sim::Card WithObjects(Stock stock) {
    test::Rig rig{test::InitialisedCard(RecipeOf(stock))};
    if (stock == Stock::PinAndFinger) {
        // The PIN prompt must have its answer before the login opens the dialog.
        sim::LoadPinPrompt().otherwise = {.pin = test::kUserPin};
        rig.host.LoginByDialog(CKU_USER);
    } else {
        rig.host.Login(CKU_USER, test::kUserPin);
    }
    rig.host.Create(test::SamplePublicKey());
    rig.host.Create(test::SamplePrivateKey());
    rig.host.Create(stock == Stock::Old ? sim::SecretKey("DES key", CKK_DES3, test::Pattern(24))
                                        : test::SampleAesKey());
    rig.host.Create(test::SampleCertificate("public", 24));
    rig.host.Create(test::SampleCertificate("maker's", 24).In(ObjectClass::Sorvek));
    rig.host.Create(test::SampleData("private", 8).In(ObjectClass::Private));
    return test::Snapshot(rig.card);
}

}  // namespace

const sim::Card& CardOf(Stock stock) {
    static std::map<Stock, sim::Card> cards;
    if (!cards.contains(stock)) {
        cards.emplace(stock, stock == Stock::Blank ? test::BlankCard() : WithObjects(stock));
    }
    // Later insertions into a std::map leave references valid, so cards handed out earlier stay
    // usable.
    return cards.at(stock);
}

}  // namespace valcora::fuzz
