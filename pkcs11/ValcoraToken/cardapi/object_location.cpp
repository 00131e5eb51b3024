#include "cardapi/object_location.h"

#include "cardapi/valcora_card_api.h"
#include "core/error_handling.h"
#include "valcora/host_objects.h"

namespace valcora {
namespace {

void DeleteIfPresent(ValcoraCardAPI& card, const IFID& path) {
    card.IgnoringMissingFile([&] { card.DeleteFile(path); });
}

}  // namespace

bool HasCardKey(ObjectKind kind) {
    return kind == object_kind::kPublicKey || kind == object_kind::kPrivateKey ||
           kind == object_kind::kSecretKey;
}

ObjectClass ZoneOf(IPKCSObject& object) {
    if (object.IsSorvekObject()) {
        return ObjectClass::Sorvek;
    }
    return object.IsPublic() ? ObjectClass::Public : ObjectClass::Private;
}

void DeleteObjectFiles(ValcoraCardAPI& card, const ObjectLocation& object) {
    if (HasCardKey(object.kind)) {
        DeleteIfPresent(card, object.KeyPath());
    }
    if (object.kind == object_kind::kPrivateKey) {
        // Few keys have a guard, and it is useless without its key.
        IgnoringCardErrors([&] { card.DeleteFile(object.PathOf(card_file::GuardKeyFile(object.File()))); });
    }
    DeleteIfPresent(card, object.Path());
}

}  // namespace valcora
