#include "valcora/handle_collection.h"

#include "core/error_handling.h"

namespace valcora {
namespace {

constexpr u32 kHostBitsOfHandle = 0xF0000000;

std::atomic<HostHandleRegistry*> hostRegistry = nullptr;

}  // namespace

CHandleCollection::CHandleCollection() {
    Init();
}

CHandleCollection::~CHandleCollection() {
    Unregister();
    if (!IgnoringAllErrors([&] { DestroyAll(); })) {
        DeleteAll();
    }
}

u32 CHandleCollection::AddUnlocked(CHandleObject* object) {
    if (object == nullptr) {
        throw ckeArgumentsBad{};
    }
    const u32 key = Insert(object, kMaxHandleKey);
    object->handle = (object->handle & kHostBitsOfHandle) | (collectionId & kMaxCollectionId) << 16 | key;
    return object->handle;
}

void CHandleCollection::Remove(u32 handle) {
    if (CollectionIdOfHandle(handle) != collectionId) {
        throw ckeGeneralError{};
    }
    const std::unique_ptr<CHandleObject> removed{Extract(KeyOfHandle(handle))};
}

void CHandleCollection::DeleteAll() {
    RemoveIf([](const CHandleObject*) { return true; });
}

void CHandleCollection::DestroyAll() {
    ExclusiveHold hold{*this};
    DeleteAll();
    hold.Unlock();
}

void CHandleCollection::RegisterWithHost() {
    HostHandleRegistry* registry = GetHostHandleRegistry();
    if (registry == nullptr) {
        throw ckeGeneralError{};
    }
    RegisterWith(*registry);
}

void CHandleCollection::RegisterWith(HostHandleRegistry& registry) {
    if (m_registry != nullptr) {
        throw ckeGeneralError{};
    }
    PlainHold hold{registry};
    collectionId = registry.Insert(this, kMaxCollectionId);
    m_registry = &registry;
    hold.Unlock();
}

void CHandleCollection::Unregister() noexcept {
    if (HostHandleRegistry* registry = std::exchange(m_registry, nullptr)) {
        IgnoringAllErrors([&] {
            const PlainHold hold{*registry};
            registry->Extract(collectionId);
        });
    }
}

void SetHostHandleRegistry(HostHandleRegistry* registry) {
    hostRegistry = registry;
}

HostHandleRegistry* GetHostHandleRegistry() {
    return hostRegistry;
}

void ReleaseHostLock(const CHandleObject* object) {
    HostHandleRegistry* registry = GetHostHandleRegistry();
    if (registry == nullptr || object == nullptr) {
        throw ckeObjectHandleInvalid{};
    }
    PlainHold hold{*registry};
    CHandleCollection* collection = registry->Find(CollectionIdOfHandle(object->handle));
    if (collection == nullptr) {
        throw ckeObjectHandleInvalid{};
    }
    collection->EndShared();
    hold.Unlock();
}

}  // namespace valcora
