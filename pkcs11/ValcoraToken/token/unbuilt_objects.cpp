// Operations of the object store that are not built yet.
#include "token/objects/object_caches.h"
#include "token/valcora_token.h"

namespace valcora {

void ValcoraToken::CreateObject(void*, void*, ObjectKind, IPKCSObject*, const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::GenerateKeyPairObjects(void*, void*, IPKCSObject*, IPKCSObject*, const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::GenerateSecretKey(IPKCSObject*, CK_MECHANISM_TYPE) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::DestroyObject(void*, void*, IPKCSObject*) {
    throw ckeFunctionNotSupported{};
}

u32 ValcoraToken::GetObjectFileSize(IPKCSObject*) {
    throw ckeFunctionNotSupported{};
}

u32 ValcoraToken::LoadObject(IPKCSObject*, ObjectKind, const IObjectId*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::EnumerateObjects(ObjectKind, ObjectIdList*, ObjectScope) {
    throw ckeFunctionNotSupported{};
}

bool ValcoraToken::IsObjectStale(IPKCSObject*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::RefreshObject(IPKCSObject*, bool) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::CopyObjectVersion(IPKCSObject*, IPKCSObject*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::WriteObjectBusyFlag(ObjectKind, const IObjectId*, u8) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::StoreObjectHash(IPKCSObject*, bool, bool) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::EraseObjectHash(IPKCSObject*) {
    throw ckeFunctionNotSupported{};
}

bool ValcoraToken::QueryObjectSizeBeforeUpdating(IPKCSObject*) {
    throw ckeFunctionNotSupported{};
}

u16 ValcoraToken::BeginObjectUpdating(IPKCSObject*, bool) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::WriteObjectAttributes(IPKCSObject*, PKCSAttributeEntry*, u32, bool, bool) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::EndObjectUpdating(IPKCSObject*, bool, u16) {
    throw ckeFunctionNotSupported{};
}

ObjectCaches::ObjectCaches(ValcoraToken&) {}

void ObjectCaches::InvalidateAdminFiles() noexcept {}

void ObjectCaches::InvalidateHashFiles() noexcept {}

}  // namespace valcora
