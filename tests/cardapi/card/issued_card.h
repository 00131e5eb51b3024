// A simulated card that the card API itself has given credentials and folders.
#pragma once

#include <algorithm>

#include "core/crypto/crypto_rsa.h"
#include "sim/card/card.h"
#include "tests/cardapi/connected_card.h"

namespace valcora::test {

inline constexpr std::string_view kOfficerSecret = "officer-secret";
inline constexpr std::string_view kUserSecret = "user-secret";
inline constexpr u8 kTryLimit = 3;

inline const sim::Profile kTransferProfiles[] = {sim::Profile::Standard, sim::Profile::Protected,
                                                 sim::Profile::Secure};

// Has the officer's and the user's PIN, on the biometric profile the fingerprint key, and the application
// folder with the three zones. It starts with the transport key, the officer and the user's PIN verified.
struct IssuedCard : ConnectedCard<sim::Card> {
    explicit IssuedCard(sim::Profile profile = sim::Profile::Standard, u8 authMode = auth_mode::kPin);

    void CreatePin(const IFID& key, std::string_view pin, KeyAccess access, u32 options = 0);
    void Verify(const IFID& key, std::string_view pin);
    void ChangePin(const IFID& key, std::string_view pin, bool checkPolicy = false);
    void CreateFile(const IFID& path, u16 size);

    // Gives the card API a host key for tickets.
    void MakeHostKey();

    // These two go past the card API.
    void Enrol(u8 finger, ByteView sample);
    void SetVerified(const std::vector<u16>& keys);

    // Whether any command so far held these bytes.
    [[nodiscard]] bool Saw(ByteView bytes) const;

    Bytes importModulus;  // Empty unless the card is protected.
    CryptoServices::CCryptoRSA hostKey;
};

}  // namespace valcora::test
