/*
 * Makes card values by running the library on a simulated card and copying the card out of the
 * rig. InitialisedCard starts from BlankCard, places the policy on the card or in the registry,
 * runs InitToken and then, as the officer, sets the PIN and enrols fingers. What it returns goes
 * through Snapshot.
 */
#include "tests/token/support/cards.h"

#include "tests/support/sandbox.h"
#include "tests/token/support/rig.h"
#include "valcora/pin_comp.h"

namespace valcora::test {
namespace {

constexpr const char* kPolicyKey = "Personalization";
constexpr const char* kUserKeyType = "UserKeyType";
constexpr u8 kPinAndFinger = 5;

// The record is read first, so that the write changes UserKeyType and carries the other fields as
// the read left them.
void WritePinAndFingerPolicy(IFileSystem& files) {
    PinComp policy{.version = PinComp::kVersion};
    files.ReadPinComp(&policy, sizeof policy);
    policy.UserKeyType = kPinAndFinger;
    files.WritePinComp(&policy, sizeof policy);
}

void Enrol(sim::Host& officer, const std::vector<u8>& fingers) {
    sim::LoadBiometric();
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    // Fingers {2, 3} queue the answers 2, 2, 3, 3, all before the single InitPin call that uses
    // them up.
    for (const u8 finger : fingers) {
        // One dialog captures the finger, and a second checks it.
        prompt.answers.insert(prompt.answers.end(), 2, {.finger = finger});
    }
    officer.InitPin(nullptr);
}

}  // namespace

PolicyInRegistry::PolicyInRegistry(Policy policy) : m_policy(std::move(policy)) {
    for (const auto& [name, value] : m_policy) {
        UserSettings(kPolicyKey).SetDword(name, value);
    }
}

PolicyInRegistry::~PolicyInRegistry() {
    // Deletes the values and restores no earlier ones, so two living objects must not share a
    // name.
    for (const auto& entry : m_policy) {
        UserSettings(kPolicyKey).Delete(entry.first);
    }
}

sim::Card BlankCard(sim::Profile profile, u8 serial) {
    sim::CardSettings settings{.profile = profile, .readyMadeRsaKeys = true};
    settings.serial.back() = serial;
    return sim::Card{settings};
}

sim::Card InitialisedCard(const CardRecipe& recipe) {
    Rig rig{BlankCard(recipe.profile, recipe.serial)};
    Policy policy = recipe.policy;
    if (policy.contains(kUserKeyType) && policy[kUserKeyType] == kPinAndFinger) {
        policy.erase(kUserKeyType);
        WritePinAndFingerPolicy(rig.host.Files());
    }
    if (!recipe.fingers.empty()) {
        // Keeps a MaxBioFingers that the recipe sets itself; otherwise one finger gives 1.
        policy.try_emplace("MaxBioFingers", recipe.fingers.size());
    }
    // Lives until the function returns, so InitPin and the enrolment still find the policy in the
    // registry.
    const PolicyInRegistry registered{policy};
    rig.host.InitToken(recipe.officerPin, kTokenLabel);

    if (!recipe.userPin.empty() || !recipe.fingers.empty()) {
        rig.host.Login(CKU_SO, recipe.officerPin);
    }
    if (!recipe.userPin.empty()) {
        rig.host.InitPin(recipe.userPin);
    }
    if (!recipe.fingers.empty()) {
        Enrol(rig.host, recipe.fingers);
    }
    return Snapshot(rig.card);
}

sim::Card Snapshot(const sim::Card& card) {
    // Works on a copy, so a card that is still in use keeps its power, log and faults.
    sim::Card copy = card;
    copy.PowerOff();
    copy.ClearLog();
    copy.ClearFaults();
    return copy;
}

sim::Card WithAStrangersPolicy(const sim::Card& card) {
    Rig rig{card};
    sim::Host stranger = rig.NewHost();
    PinComp policy{};
    stranger.Files().ReadPinComp(&policy, sizeof policy);
    policy.AllowCardWipe = 1;
    policy.UserMaxAttempts = 0;
    policy.AdminMaxAttempts = 0;
    stranger.Files().WritePinComp(&policy, sizeof policy);
    return Snapshot(rig.card);
}

}  // namespace valcora::test
