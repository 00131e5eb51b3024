// The text in which a host carries a login's credentials to another process. It is as secret as the PIN.
#pragma once

#include "token/auth/cached_credentials.h"

namespace valcora {

// Everything that IFileSystem::GetCachedCredentials hands out, the two closing zero bytes included.
SecureBytes EncodeCredentialsText(const CachedCredentials& credentials);

}  // namespace valcora
