// Flattens the rules that a card reported into the fixed-size records that callers get.
#pragma once

#include "cardlib/secattr/security_attributes.h"

namespace valcora {

// Fills `rules` from the front and returns their number. Throws ApduResponseDataError when there are more
// than fit, or when a two-expression condition holds none.
u32 ToAccessRules(const SecurityAttributes& attributes, std::span<TirelAccessRule> rules);

}  // namespace valcora
