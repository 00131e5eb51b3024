// A script whose disturbances are lies of the card: altered data, other status words, and broken exchanges.
#include "fuzz/support/lying_card.h"
#include "fuzz/support/target.h"

namespace valcora::fuzz {
namespace {

// The liar is declared before the stage because an inserted card must outlive it, and locals are
// destroyed in reverse order. The stage in turn has to exist before StandBefore, since the liar
// stands in front of the stage's own card. Disturbances go to the liar as plans and do not edit
// that card here.
bool Run(ByteView input) {
    Script script{input};
    LyingCard liar;
    Stage stage{script.ChosenStock()};
    liar.StandBefore(stage.rig.card);
    stage.Insert(liar);
    return script.Play(stage, [&](const Disturbance& lie) { liar.Plan(lie); });
}

// The library must accept each seed, so the rows are paired with stocks that can carry them out:
// Blank, which has no objects or credentials to work on, appears only with Initialise. The host
// starts unconnected, hence the Connect at the head of each row written here.
std::vector<Bytes> Seeds() {
    using enum Stock;
    using enum Verb;
    const std::vector<Steps> everyday = {
        {Connect, Ask},
        {Connect, LogIn, LogInByText, Reinsert},
        {Connect, LogInByDialog, LogOut, {LogInByDialog, 1}},
        {Connect, LogIn, List, UseKeys},
        {Connect, LogIn, ChangePin},
        {Connect, UnblockPin},
    };
    std::vector<Bytes> seeds;
    for (const auto& scripts : {
             ScriptsFor({Standard, Protected, Secure, Old, PinOrFinger, PinAndFinger}, everyday),
             ScriptsFor({Standard, Protected}, WorkOnObjects()),
             ScriptsFor({Protected, PinOrFinger}, {{Connect, {LogInByDialog, 3}, LogInByText, List}}),
             ScriptsFor({Standard, Secure}, {{Connect, {UnblockPin, 1}}, {Connect, {Ask, 1}}}),
             ScriptsFor({PinOrFinger}, {{Connect, {Ask, 1}}, {Connect, {UnblockPin, 2}}}),
             // Enrolments of a finger, after the officer's login by PIN or by dialog; and the officer's
             // logins by challenge.
             ScriptsFor({PinOrFinger, PinAndFinger},
                        {{Connect, {UnblockPin, 4}}, {Connect, {UnblockPin, 5 + 8 * 3}}}),
             ScriptsFor({Secure}, {{Connect, LogIn, {UnblockPin, 1}}}),
             ScriptsFor({Standard, Protected}, {{Connect, LogIn, {ChangePin, 1}}, {Connect, {ChangePin, 5}}}),
             ScriptsFor({Standard}, {{Connect, {ChangePin, 2}}, {Connect, {Initialise, 1}}}),
             ScriptsFor({Blank, Protected, PinOrFinger}, {{Connect, Initialise}}),
         }) {
        // Elements of an initializer list are const, so the scripts are copied out rather than
        // moved.
        seeds.insert(seeds.end(), scripts.begin(), scripts.end());
    }
    return seeds;
}

const Registration kTarget{"hostile_card", {Run, Seeds, kRecordSize}};

}  // namespace
}  // namespace valcora::fuzz
