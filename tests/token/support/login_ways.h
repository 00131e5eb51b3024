// Every way to log in, as tables for the tests that hold for all of them.
#pragma once

#include <algorithm>

#include "sim/plugins/biometric/biometric.h"
#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/token/support/rig.h"

namespace valcora::test {

using Method = VerificationMethod;
using Names = std::vector<std::string>;

inline constexpr u8 kFinger = 2;

// A card of that authentication mode with kUserPin and kFinger, as far as the mode has them.
CardRecipe FingerRecipe(Method mode);
CardRecipe ChallengeRecipe();

struct LoginWay {
    std::string name;
    CardRecipe recipe;
    CK_USER_TYPE userType;
    std::vector<u16> keys;  // Verified in a bracket of this login.
    sim::Answer answer;
    enum class Entry { Pin, TokensDialog, HostsDialog } entry;

    // Loads both plug-ins afresh.
    void LogIn(sim::Host& host, bool again = false) const;
};

std::vector<LoginWay> UserWays();
std::vector<LoginWay> OfficerWays();
std::vector<LoginWay> AllWays();

// Queues one answer and runs the host's dialog with it.
void LogInByDialog(sim::Host& host, const sim::Answer& answer, CK_USER_TYPE userType = CKU_USER);

// The keys of user and officer that the card holds verified inside a verified bracket.
std::vector<u16> VerifiedInBracket(Rig& rig, sim::Host& host);
inline std::vector<u16> VerifiedInBracket(Rig& rig) {
    return VerifiedInBracket(rig, rig.host);
}

std::string ExportCredentials(sim::Host& host);
void ImportCredentials(sim::Host& host, std::string text, Method method = Method::Pin);

// Nobody is logged in, no credential is kept, and all is at rest.
void ExpectLoggedOut(Rig& rig);

}  // namespace valcora::test
