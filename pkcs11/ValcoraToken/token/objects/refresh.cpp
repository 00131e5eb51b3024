// Whether a host's object still matches the card, and making it so.
#include "cardapi/arguments.h"
#include "token/objects/host_object.h"
#include "token/objects/object_caches.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

void RequireListed(IPKCSObject& object, const AdminFileSharedState& slot, u8 id) {
    if (slot.entries[id] == 0) {
        ReportGone(object);
    }
}

}  // namespace

ObjectLocation ValcoraToken::LocateForRefresh(IPKCSObject* object) const {
    if (!Required(object).IsTokenObject()) {
        throw ckeObjectHandleInvalid{};
    }
    RequireSameCard();
    return LocationOf(*object);
}

const AdminFileSharedState& ValcoraToken::GetSharedAdminSlot(const ObjectLocation& location) const {
    return SharedMemory().Slot(location.kind, location.zone);
}

bool ValcoraToken::IsObjectStale(IPKCSObject* object) {
    const ObjectLocation location = LocateForRefresh(object);
    const AdminFileSharedState& slot = GetSharedAdminSlot(location);
    // A stamp that a copy gave, as every load does in a bracket that has not read the card's counters, is
    // measured against the card's counter: a copy may be behind the changes of others, as a host's own always
    // is, and against a copy the object would never be current again, however often the host loaded it.
    const ValcoraObjectVersionData& version = VersionOf(*object);
    const u32 counter =
        ReadObjectChangeCounter(version.stampFromCard ? CounterSource::AnyCopy : CounterSource::Card);
    if (!Caches().AdminFileOf(location.kind).IsCurrent(location.zone, counter)) {
        return true;
    }
    RequireListed(*object, slot, location.id);
    return version.stamp != counter;
}

void ValcoraToken::RefreshObject(IPKCSObject* object, bool bump) {
    const ObjectLocation location = LocateForRefresh(object);
    const AdminFileSharedState& slot = GetSharedAdminSlot(location);
    // The host goes on to use the object's key or to change or destroy its files. The card's counter tells
    // whether the values may have changed: a copy may be behind, or forged by any process of the session, and
    // a copy that is behind would also give the bump a value that others have already seen. Whether the id
    // still names this object only the object's own file tells, since anybody connected can set the counter.
    const u32 counter = ReadObjectChangeCounter(CounterSource::Card);
    AdminFile& adminFile = Caches().AdminFileOf(location.kind);
    if (!adminFile.IsCurrent(location.zone, counter)) {
        adminFile.ReadFileContentsNoLocks(location.zone);
    }
    RequireListed(*object, slot, location.id);

    const ValcoraObjectVersionData& held = VersionOf(*object);
    const bool counterStood = held.stampFromCard && held.stamp == counter;
    // A file that is missing belongs to no other object either, and what is left of this one can still be
    // destroyed. It stays stale.
    Card().IgnoringMissingFile([&] {
        if (!counterStood || !FileShowsHeldObject(*object, location)) {
            ReadObjectFromCard(*object, location, VersionOf(*object));
        }
    });
    if (bump) {
        const u32 next = NextObjectChangeCounter(counter);
        WriteObjectChangeCounter(next);
        ValcoraObjectVersionData& version = VersionOf(*object);
        version.stamp = next;
        version.stampFromCard = true;
    }
}

void ValcoraToken::CopyObjectVersion(IPKCSObject* source, IPKCSObject* target) {
    SetVersion(Required(target), VersionOf(Required(source)));
}

}  // namespace valcora
