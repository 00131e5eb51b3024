#include "valcora/token.h"

namespace valcora {

IToken::IToken(IHostSlot* hostSlot) : m_hostSlot(hostSlot) {
    Init();
    m_objects.RegisterWithHost();
}

// The members' order does the rest: the objects leave the registry and go first, the token lock last.
IToken::~IToken() = default;

}  // namespace valcora
