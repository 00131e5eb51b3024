#include "token/objects/object_caches.h"

#include <algorithm>

#include "token/cache/disk_cache.h"
#include "token/objects/object_file.h"
#include "token/valcora_token.h"

namespace valcora {

ObjectCaches::ObjectCaches(ValcoraToken& token)
    : m_token(token),
      m_hashFiles{
          {{token, ObjectClass::Public}, {token, ObjectClass::Private}, {token, ObjectClass::Sorvek}}} {
    std::ranges::transform(kAllocatedKinds, m_adminFiles.begin(),
                           [&](ObjectKind kind) { return std::make_unique<AdminFile>(*this, kind); });
}

AdminFile& ObjectCaches::AdminFileOf(ObjectKind kind) {
    static_assert(kAllocatedKinds.back() == object_kind::kSecretKey);
    const auto* const found = std::find(kAllocatedKinds.begin(), kAllocatedKinds.end() - 1, kind);
    return *m_adminFiles[found - kAllocatedKinds.begin()];
}

CardHashFile& ObjectCaches::HashFileOf(ObjectClass zone) {
    if (zone == ObjectClass::Public) {
        return m_hashFiles[0];
    }
    return zone == ObjectClass::Private ? m_hashFiles[1] : m_hashFiles[2];
}

void ObjectCaches::InvalidateAdminFiles() noexcept {
    for (const auto& file : m_adminFiles) {
        file->InvalidateCache();
    }
}

void ObjectCaches::InvalidateHashFiles() noexcept {
    for (CardHashFile& file : m_hashFiles) {
        file.Invalidate();
    }
}

ValcoraCardAPI& ObjectCaches::Card() {
    return m_token.Card();
}

void ObjectCaches::RequireSameCard() {
    m_token.RequireSameCard();
}

u32 ObjectCaches::ReadObjectChangeCounter(bool fromCard) {
    return m_token.ReadObjectChangeCounter(fromCard ? CounterSource::Card : CounterSource::AnyCopy);
}

void ObjectCaches::WriteObjectChangeCounter(u32 value) {
    m_token.WriteObjectChangeCounter(value);
}

AdminFileSharedState& ObjectCaches::SharedSlot(ObjectKind kind, ObjectClass zone) {
    return m_token.SharedMemory().Slot(kind, zone);
}

void ObjectCaches::EraseCertificateHash(const ValcoraObjectId& id) {
    HashFileOf(id.Class()).EraseHashOfObject(id.Id());
}

void ObjectCaches::DeleteCachedCertificate(const ValcoraObjectId& id) {
    DeleteCacheFile(m_token.Serial(), {object_kind::kCertificate, id.Id(), id.Class()});
}

ObjectRemains ObjectCaches::InspectPendingObject(const ObjectLocation& object) {
    return valcora::InspectPendingObject(Card(), object);
}

bool ObjectCaches::IsUserLoggedIn() {
    return m_token.GetLoginState() == LoginState::User;
}

void ObjectCaches::WithUserVerified(const std::function<void()>& work) {
    if (!IsUserLoggedIn() || m_token.IsVerifiedInTransaction()) {
        work();
        return;
    }
    ClosingWith(
        [&] {
            m_token.VerifyPINAfterSMCheck();
            work();
        },
        [&] { m_token.ClearOrResetCard({.user = true}); });
}

}  // namespace valcora
