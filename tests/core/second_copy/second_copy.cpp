#include "valcora/exports.h"
#include "valcora/lockable.h"

VALCORA_EXPORT void BeginExclusiveInSecondCopy(valcora::CLockable* lockable) {
    lockable->BeginExclusive();
}
