// Copies of certificates' object files on the user's disk. A copy counts only while the card holds its hash,
// so nothing here needs to be atomic, and nothing fails.
#pragma once

#include "cardapi/object_location.h"
#include "core/bytes.h"
#include "token/token_record.h"

namespace valcora {

// Whether the settings have the zone's certificates hashed and cached. For other zones, and for a user
// without an application-data folder, the functions below do nothing.
bool IsZoneCached(ObjectClass zone);

// Empty when there is no readable copy.
Bytes ReadCacheFile(const CardSerial& serial, const ObjectLocation& object) noexcept;
void WriteCacheFile(const CardSerial& serial, const ObjectLocation& object, ByteView image) noexcept;
void DeleteCacheFile(const CardSerial& serial, const ObjectLocation& object) noexcept;

}  // namespace valcora
