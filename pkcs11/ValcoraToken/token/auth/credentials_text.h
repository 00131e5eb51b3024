// The text in which a host carries a login's credentials to another process. It is as secret as the PIN.
//
//     FF <length> [80 <length> PIN] [90 <length> finger ticket] [A0 <length> PIN ticket]
//
// in upper-case hexadecimal, padded with '0' to 20 characters and closed by two zero bytes.
#pragma once

#include "token/auth/cached_credentials.h"

namespace valcora {

// Views into the decoded text; an element that is absent is empty.
struct ImportedCredentials {
    ByteView pin;
    ByteView bioTicket;
    ByteView pinTicket;
};

// Everything that IFileSystem::GetCachedCredentials hands out, the two closing zero bytes included.
SecureBytes EncodeCredentialsText(const CachedCredentials& credentials);

// Decodes in place. A malformed text, or one without any credential, is ckeArgumentsBad.
ImportedCredentials DecodeCredentialsText(MutableByteView text);

}  // namespace valcora
