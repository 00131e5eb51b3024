#include "valcora/errors.h"

namespace valcora {

ckExcept::ckExcept(CK_RV errorCode, const char* className) noexcept : code(errorCode), name(className) {}

}  // namespace valcora
