// The collections in which a token keeps the host's sessions and objects, and the host's registry of them.
#pragma once

#include <map>
#include <memory>

#include "valcora/errors.h"
#include "valcora/lockable.h"

namespace valcora {

// A handle is the key within its collection (bits 0-15) and the collection's id (bits 16-27). Bits 28-31 are
// the host's, and are left as they are.
inline constexpr u32 kMaxHandleKey = 0xFFFF;
inline constexpr u32 kMaxCollectionId = 0xFFF;

constexpr u32 KeyOfHandle(u32 handle) {
    return handle & kMaxHandleKey;
}

constexpr u32 CollectionIdOfHandle(u32 handle) {
    return (handle >> 16) & kMaxCollectionId;
}

class CHandleObject {
public:
    CHandleObject() = default;
    CHandleObject(const CHandleObject&) = default;
    CHandleObject& operator=(const CHandleObject&) = default;
    virtual ~CHandleObject() = default;

    u32 handle = 0;  // Assigned by the collection.
};

static_assert(sizeof(CHandleObject) == 16);

// Objects by key, visited in ascending key order. Nothing here locks. Callbacks are given an Object*.
template <class Object>
class CObjectCollection : public std::map<u32, Object*> {
public:
    // Null when the key is not in use.
    [[nodiscard]] Object* Find(u32 key) const {
        const auto entry = this->find(key);
        return entry == this->end() ? nullptr : entry->second;
    }

    template <class Predicate>
    Object* FindIf(Predicate&& matches) const {
        for (const auto& entry : *this) {
            if (matches(entry.second)) {
                return entry.second;
            }
        }
        return nullptr;
    }

    template <class Callback>
    void ForEach(Callback&& visit) const {
        for (const auto& entry : *this) {
            visit(entry.second);
        }
    }

    // Deletes the objects that match.
    template <class Predicate>
    void RemoveIf(Predicate&& matches) {
        // The position is found anew each time, since a destructor of the host's may remove other entries.
        for (auto entry = this->begin(); entry != this->end();) {
            const u32 key = entry->first;
            if (matches(entry->second)) {
                std::unique_ptr<Object>{Extract(key)}.reset();
            }
            entry = this->upper_bound(key);
        }
    }

    // Takes an object out without deleting it; ckeObjectHandleInvalid when the key is not in use.
    Object* Extract(u32 key) {
        const auto node = this->extract(key);
        if (node.empty()) {
            throw ckeObjectHandleInvalid{};
        }
        return node.mapped();
    }

    u32 nextSequence = 1;  // Where the search for a free key starts.

protected:
    // Enters the object under the next free key of 1..maxKey, wrapping round; ckeHostMemory when none is
    // free.
    u32 Insert(Object* object, u32 maxKey) {
        u32 key = nextSequence;
        for (u32 tried = 0; tried < maxKey; ++tried, ++key) {
            if (key == 0 || key > maxKey) {
                key = 1;
            }
            if (this->try_emplace(key, object).second) {
                nextSequence = key + 1;
                return key;
            }
        }
        throw ckeHostMemory{};
    }
};

class HostHandleRegistry;

// Owns its objects. Unless an operation says that it locks, the caller holds the collection: exclusively to
// change it, at least shared to read it.
class CHandleCollection : public CObjectCollection<CHandleObject>, public CLockable {
public:
    CHandleCollection();

    // Leaves its registry and deletes its objects.
    ~CHandleCollection() override;

    // Takes the object over, unless it fails, and gives it the handle that it returns.
    u32 AddUnlocked(CHandleObject* object);

    // Deletes the object. ckeGeneralError for another collection's handle, ckeObjectHandleInvalid for one
    // that is not in use.
    void Remove(u32 handle);

    void DeleteAll();

    // DeleteAll under an exclusive hold of its own.
    void DestroyAll();

    // FindIf under a plain hold of its own.
    template <class Predicate>
    CHandleObject* FindIfLocked(Predicate&& matches) {
        PlainHold hold{*this};
        CHandleObject* found = FindIf(matches);
        hold.Unlock();
        return found;
    }

    // Calls visit(object, context...) for every object, under a plain hold of its own.
    template <class Callback, class... Context>
    void ForEachLocked(Callback&& visit, const Context&... context) {
        PlainHold hold{*this};
        ForEach([&](CHandleObject* object) { visit(object, context...); });
        hold.Unlock();
    }

    // Enters the registry given to SetGlobals (ckeGeneralError when there is none), which assigns the id.
    void RegisterWithHost();

    // The same with a registry at hand, for the host's own collections. The registry must outlive the entry.
    void RegisterWith(HostHandleRegistry& registry);

    // Leaves the registry that was entered, if any. Failures are only logged.
    void Unregister() noexcept;

    u32 collectionId = 0;  // 0 until registered.

private:
    HostHandleRegistry* m_registry = nullptr;
};

// The host's registry: collections by id, under a plain hold. It does not own them.
class HostHandleRegistry : public CObjectCollection<CHandleCollection>, public CLockable {
public:
    HostHandleRegistry() { Init(); }

private:
    friend CHandleCollection;
};

// The registry that RegisterWithHost and ReleaseHostLock use; null until SetGlobals.
void SetHostHandleRegistry(HostHandleRegistry* registry);
HostHandleRegistry* GetHostHandleRegistry();

// Ends the hold that the host has on the collection to which the object belongs. ckeObjectHandleInvalid when
// that collection is not registered.
void ReleaseHostLock(const CHandleObject* object);

}  // namespace valcora
