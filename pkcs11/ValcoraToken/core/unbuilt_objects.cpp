// Operations of the token base that are not built yet.
#include "core/token_base.h"

namespace valcora {

void ITokenBaseImp::StoreAttribute(IPKCSObject*, PKCSAttributeEntry*, u8*, u32*, u32, bool) {
    throw ckeFunctionNotSupported{};
}

void ITokenBaseImp::LoadAttribute(IPKCSObject*, const u8*, u32*, u32) {
    throw ckeFunctionNotSupported{};
}

void ITokenBaseImp::SetAttributeValue(IPKCSObject*, void*, const CK_ATTRIBUTE*, u32, IObjectFactory*) {
    throw ckeFunctionNotSupported{};
}

}  // namespace valcora
