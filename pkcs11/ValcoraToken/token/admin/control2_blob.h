// The input of the administration exports that set a credential. valcora/control2.h gives its format.
#pragma once

#include "core/bytes.h"

namespace valcora {

// Views into the caller's bytes, so that no copy of a secret is made.
struct Control2TlvBlob {
    ByteView cryptogram;
    ByteView newCredential;
};

// ckeArgumentsBad when an item runs past the end, or one of the two is missing.
Control2TlvBlob ParseControl2Blob(ByteView blob);

}  // namespace valcora
