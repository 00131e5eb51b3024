// Removing an object. Once its first file is deleted it is lost, and a secret key once its file says busy:
// whoever reads the allocation file next finishes the job. Cut off before that, the object keeps its id.
#include "cardapi/arguments.h"
#include "token/objects/host_object.h"
#include "token/objects/object_caches.h"
#include "token/objects/object_file.h"
#include "token/valcora_token.h"

namespace valcora {

void ValcoraToken::DestroyObject(void*, void*, IPKCSObject* object) {
    CheckTokenPresent();
    RequireValidKind(Required(object).GetKind());
    const ObjectLocation location = LocationOf(*object);
    const ValcoraObjectId id = location.ObjectId();
    AdminFile& adminFile = Caches().AdminFileOf(location.kind);

    const auto markFileIfPresent = [&](u8 mark) {
        Card().IgnoringMissingFile([&] { WriteObjectBusyFlag(location.kind, &id, mark); });
    };

    WithHostCardLock([&] {
        RequireSameCard();
        // The journal must not be left naming a file that is gone.
        RecoverFolderOf(location.zone);
        // Whatever the host did before, the card must show that the id still names this object.
        RequireIdNotReused(*object, location);
        if (location.zone == ObjectClass::Sorvek) {
            // Here anybody can free an id. A write that changes nothing has the card refuse a caller who may
            // not destroy the object, while that is still whole.
            markFileIfPresent(kObjectIdle);
        }
        adminFile.BeginDestroyNoLocks(location.zone, id);
        markFileIfPresent(kObjectBusy);
        DeleteObjectFiles(Card(), location);
        adminFile.EndUpdateNoLocks(location.zone);
    });
    // As a refresh would, once the card has lost it: the host tells a stored object by the flag.
    object->onToken = false;
}

}  // namespace valcora
