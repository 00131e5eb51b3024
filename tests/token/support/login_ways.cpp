/*
 * Describes each way to log in as a row of data: the card's recipe, the user type, the keys that
 * end up verified, the prompt's answer and the entry point. LogIn plays a row on a host whose card
 * was made from the row's recipe, and VerifiedInBracket gives a list that can be compared with the
 * row's keys. The credential helpers move a login's cached credentials out of a host and into one.
 */
#include "tests/token/support/login_ways.h"

namespace valcora::test {

using Entry = LoginWay::Entry;

// Method::Finger leaves the PIN empty, so InitialisedCard only enrols the finger; the other modes
// get both kUserPin and finger 2.
CardRecipe FingerRecipe(Method mode) {
    return {.profile = sim::Profile::Biometric,
            .policy = {{"UserKeyType", static_cast<u32>(mode)}},
            .userPin = mode == Method::Finger ? "" : kUserPin,
            .fingers = {kFinger}};
}

CardRecipe ChallengeRecipe() {
    return {.policy = {{"AdminIsChalRes", 1}}};
}

void LoginWay::LogIn(sim::Host& host, bool again) const {
    sim::LoadBiometric();
    // Assigned and not appended, so exactly one answer is waiting, whatever an earlier login left
    // behind.
    sim::LoadPinPrompt().answers = {answer};
    if (entry == Entry::HostsDialog) {
        again ? host.ReloginByDialog(userType) : host.LoginByDialog(userType);
    } else {
        // Without a PIN the token has to ask for it, and the prompt then gives the queued answer.
        // Only Entry::Pin hands the PIN over directly.
        const sim::Pin pin = entry == Entry::Pin ? sim::Pin{answer.pin} : nullptr;
        again ? host.Relogin(userType, pin) : host.Login(userType, pin);
    }
}

std::vector<LoginWay> UserWays() {
    const sim::Answer pin{.pin = kUserPin};
    const sim::Answer ticket{.pin = kUserPin, .byTicket = true};
    // Two rows share each of these cards. On the first the answer decides which key is verified:
    // an empty one leads to the finger key, one with a PIN to the PIN key. On the second both keys
    // are verified, with a typed PIN as with a ticket.
    const CardRecipe either = FingerRecipe(Method::PinOrFinger);
    const CardRecipe both = FingerRecipe(Method::PinAndFinger);
    return {
        {"PIN", {}, CKU_USER, {kUserPinKey}, pin, Entry::Pin},
        {"PIN, secure card", {.profile = sim::Profile::Secure}, CKU_USER, {kUserPinKey}, pin, Entry::Pin},
        {"PIN beside an officer's key", ChallengeRecipe(), CKU_USER, {kUserPinKey}, pin, Entry::Pin},
        {"PIN ticket", {}, CKU_USER, {kUserPinKey}, ticket, Entry::HostsDialog},
        {"finger only", FingerRecipe(Method::Finger), CKU_USER, {kFingerKey}, {}, Entry::HostsDialog},
        {"either, by finger", either, CKU_USER, {kFingerKey}, {}, Entry::HostsDialog},
        {"either, by PIN", either, CKU_USER, {kUserPinKey}, pin, Entry::HostsDialog},
        {"finger and PIN", both, CKU_USER, {kUserPinKey, kFingerKey}, pin, Entry::HostsDialog},
        {"finger and PIN ticket", both, CKU_USER, {kUserPinKey, kFingerKey}, ticket, Entry::HostsDialog},
    };
}

// The three entries, on a card whose officer has a PIN and on one whose officer answers
// challenges.
std::vector<LoginWay> OfficerWays() {
    const sim::Answer pin{.pin = kOfficerPin};
    return {
        {"officer's PIN", {}, CKU_SO, {kOfficerKey}, pin, Entry::Pin},
        {"officer's PIN, token's dialog", {}, CKU_SO, {kOfficerKey}, pin, Entry::TokensDialog},
        {"officer's PIN, host's dialog", {}, CKU_SO, {kOfficerKey}, pin, Entry::HostsDialog},
        {"officer's key", ChallengeRecipe(), CKU_SO, {kOfficerKey}, pin, Entry::Pin},
        {"officer's key, token's dialog", ChallengeRecipe(), CKU_SO, {kOfficerKey}, pin, Entry::TokensDialog},
        {"officer's key, host's dialog", ChallengeRecipe(), CKU_SO, {kOfficerKey}, pin, Entry::HostsDialog},
    };
}

std::vector<LoginWay> AllWays() {
    // User rows come first: 9 and then 6 make 15.
    std::vector<LoginWay> ways = UserWays();
    std::ranges::copy(OfficerWays(), std::back_inserter(ways));
    return ways;
}

// Unlike LoginWay::LogIn, this leaves the biometric plug-in as it is.
void LogInByDialog(sim::Host& host, const sim::Answer& answer, CK_USER_TYPE userType) {
    sim::LoadPinPrompt().answers = {answer};
    host.LoginByDialog(userType);
}

std::vector<u16> VerifiedInBracket(Rig& rig, sim::Host& host) {
    std::vector<u16> keys;
    host.InBracket([&](ICardAPI&) {
        // This order is that of LoginWay::keys, so the lists compare directly: finger and PIN
        // together give {0x1112, 0x1122}. The cards are asked inside the bracket, because at rest
        // these keys are expected to be unverified.
        for (const u16 key : {kOfficerKey, kUserPinKey, kFingerKey}) {
            if (rig.card.IsVerified(key)) {
                keys.push_back(key);
            }
        }
    });
    return keys;
}

std::string ExportCredentials(sim::Host& host) {
    std::array<u8, 144> text{};
    // Goes in as the buffer's capacity, 144, and is read afterwards as the number of characters to
    // keep.
    u32 length = text.size();
    host.Files().GetCachedCredentials(text.data(), &length);
    return {text.begin(), text.begin() + length};
}

// The text is taken by value because the call wants a pointer to writable bytes.
void ImportCredentials(sim::Host& host, std::string text, Method method) {
    host.Files().LoginWithCachedCredentials(static_cast<u32>(method), reinterpret_cast<u8*>(text.data()),
                                            static_cast<u32>(text.size()));
}

void ExpectLoggedOut(Rig& rig) {
    EXPECT_EQ(rig.host.WhoIsLoggedIn(), LoginState::Nobody);
    // An export that begins with FF00 counts as holding no credential.
    EXPECT_TRUE(ExportCredentials(rig.host).starts_with("FF00")) << "a credential is kept";
    ExpectAtRest(rig);
}

}  // namespace valcora::test
