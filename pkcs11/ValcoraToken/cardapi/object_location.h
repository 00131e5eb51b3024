// Where a PKCS#11 object's files are on the card.
#pragma once

#include "cardapi/card_layout.h"
#include "valcora/file_id.h"
#include "valcora/object_id.h"

namespace valcora {

class IPKCSObject;
class ValcoraCardAPI;

struct ObjectLocation {
    ObjectKind kind;
    u8 id;
    ObjectClass zone;

    [[nodiscard]] ValcoraObjectId ObjectId() const { return {id, zone}; }
    [[nodiscard]] StringFID Folder() const { return StringFID{card_folder::Of(zone)}; }
    [[nodiscard]] u16 File() const { return card_file::ObjectFile(kind, id); }
    [[nodiscard]] u16 KeyFile() const { return card_file::KeyFile(kind, id); }

    [[nodiscard]] FIDInDFPathFID PathOf(u16 file) const { return {file, card_folder::Of(zone)}; }
    [[nodiscard]] FIDInDFPathFID Path() const { return PathOf(File()); }
    [[nodiscard]] FIDInDFPathFID KeyPath() const { return PathOf(KeyFile()); }
};

// What the files at an object's id show of it, after a creation or a destruction was cut off: nothing, an
// object that was not finished or had begun to go, or one that is whole.
enum class ObjectRemains { Nothing, Unfinished, Whole };

// Public, private and secret keys: their kinds keep the key in a card file of its own beside the object's.
bool HasCardKey(ObjectKind kind);

// The zone that the object says it belongs in.
ObjectClass ZoneOf(IPKCSObject& object);

// Deletes the object's key, if its kind has one, and then its file. Files that are missing do not matter; any
// other failure ends it.
void DeleteObjectFiles(ValcoraCardAPI& card, const ObjectLocation& object);

}  // namespace valcora
