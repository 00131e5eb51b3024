// Splits a finished command into the fields of ISO/IEC 7816-4.
#pragma once

#include <optional>

#include "core/bytes.h"

namespace valcora {

// Views into the command. A field that the command does not have is empty.
struct CommandFields {
    ByteView header;  // CLA INS P1 P2
    ByteView data;
    ByteView le;  // One byte in the short form, two in the extended.
    bool shortForm = false;
};

// Nothing when the length fields do not account for exactly the bytes that are there.
std::optional<CommandFields> SplitCommand(ByteView command);

}  // namespace valcora
