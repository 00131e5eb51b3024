// Cards to start a test from. Each is a value: make it once and copy it into as many rigs as needed.
#pragma once

#include <map>
#include <string>

#include "sim/card/card.h"
#include "valcora/types.h"

namespace valcora::test {

inline constexpr u16 kTransportKey = 0x0001;
inline constexpr u16 kOfficerKey = 0x1111;
inline constexpr u16 kUserPinKey = 0x1112;
inline constexpr u16 kFingerKey = 0x1122;

// The officer's has 16 bytes, so it also serves as a challenge-response key.
inline constexpr const char* kOfficerPin = "Officer-Pin-4711";
inline constexpr const char* kUserPin = "User-Pin-7";
inline constexpr const char* kTokenLabel = "Test token";

inline constexpr sim::Profile kAllProfiles[] = {sim::Profile::Standard,  sim::Profile::Biometric,
                                                sim::Profile::Protected, sim::Profile::Secure,
                                                sim::Profile::Old,       sim::Profile::PreIssued};

// The registry values under Personalization: {{"UserMaxAttempts", 3}, {"AdminIsChalRes", 1}}.
using Policy = std::map<std::string, u32>;

// Keeps a policy in the registry while it lives.
class PolicyInRegistry {
public:
    explicit PolicyInRegistry(Policy policy);
    ~PolicyInRegistry();
    PolicyInRegistry(const PolicyInRegistry&) = delete;
    PolicyInRegistry& operator=(const PolicyInRegistry&) = delete;

private:
    Policy m_policy;
};

struct CardRecipe {
    sim::Profile profile = sim::Profile::Standard;
    // A UserKeyType of 5, which the registry cannot ask for, is written to the card beforehand.
    Policy policy;
    std::string officerPin = kOfficerPin;
    std::string userPin = kUserPin;  // Empty: InitPIN is not run with a PIN.
    // Enrolled through the complete plug-ins, which then stay loaded. MaxBioFingers defaults to their number.
    std::vector<u8> fingers;
    u8 serial = 1;  // The last byte of the serial number.
};

// As from the factory, with ready-made RSA keys.
sim::Card BlankCard(sim::Profile profile = sim::Profile::Standard, u8 serial = 1);

// After InitToken and InitPIN by the library, powered off and with an empty log. Throws when they fail.
sim::Card InitialisedCard(const CardRecipe& recipe = {});

// The card after another program, which holds only the transport key, wrote a policy in the master file
// that grants a wipe under the transport key and keys without a try counter: all it takes to take the token.
sim::Card WithAStrangersPolicy(const sim::Card& card);

// The card as it would come out of its reader now, with an empty log and no pending fault.
sim::Card Snapshot(const sim::Card& card);

}  // namespace valcora::test
