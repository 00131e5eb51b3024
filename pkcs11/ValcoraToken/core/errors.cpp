#include "valcora/errors.h"

#include "core/log.h"

namespace valcora {

ckExcept::ckExcept(CK_RV errorCode, const char* className) noexcept : code(errorCode), name(className) {
    // A time-out is an ordinary answer to a timed wait.
    if (code != ckeMutexNotLocked::kCode) {
        LogLine(" ***** ckExcept - code = ", InHex(code));
    }
}

}  // namespace valcora
