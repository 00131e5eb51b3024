// The DES key of an officer who answers challenges.
#pragma once

#include <array>

#include "core/bytes.h"

namespace valcora {

inline constexpr std::size_t kOfficerKeySize = 24;  // In its three-key form.

using OfficerChallenge = std::array<u8, 8>;

// The challenge under single, two-key or three-key DES, by the key's length; zeros for any other length.
OfficerChallenge AnswerOfficerChallenge(ByteView key, const OfficerChallenge& challenge);

// The three-key form of a key of 8 or 16 bytes. Any other length comes back as it is.
SecureBytes ExpandOfficerKey(ByteView key);

}  // namespace valcora
