// The mechanisms that a card offers, from its capabilities and its restricted mode.
#pragma once

#include <vector>

#include "cardapi/capabilities.h"
#include "valcora/pkcs11_types.h"

namespace valcora {

std::vector<CK_MECHANISM_TYPE> ListMechanisms(const CardCapabilities& card, bool restricted);

// Also answers for some that the list leaves out, such as AES on a card without it; else ckeMechanismInvalid.
CK_MECHANISM_INFO DescribeMechanism(const CardCapabilities& card, bool restricted, CK_MECHANISM_TYPE type);

}  // namespace valcora
