// Flat functions that build the access rules for a creation or an attribute change. They send nothing.
//
// Each handle that they hand out is released once, with TirelReleaseLibObject, in any order: a rule keeps its
// attribute alive. *out is written only on success. A missing or malformed argument gives
// TirelResult::InvalidParameters, and any other failure TirelResult::Failure.
#pragma once

#include "cardlib/flat/object_handle.h"
#include "cardlib/flat/result.h"
#include "valcora/file_info.h"

namespace valcora {

namespace rule_set_kind {
inline constexpr u8 kEF = 0;
inline constexpr u8 kDF = 1;
inline constexpr u8 kKey = 2;
inline constexpr u8 kDO = 3;
}  // namespace rule_set_kind

// The flags of the expression builders.
namespace attrib_flag {
inline constexpr u8 kSecureMessaging = 0x01;
inline constexpr u8 kAutoClearMask = 0x06;  // The auto-clear value times two; 0 for none.
}  // namespace attrib_flag

// Names one key of an expression. The builders take any number of these back to back, counted in bytes.
struct KeyReference {
    u8 keyRef;
    u8 keyFileIdHigh;
    u8 keyFileIdLow;
};
static_assert(sizeof(KeyReference) == 3);

// An empty set of a rule_set_kind.
TirelResult TirelNewAccessConditions(u8 kind, TirelObjectHandle* out) noexcept;

// Always and never. A non-zero `secureMessaging` also demands a session key.
TirelResult TirelNewFreeAccessAttrib(TirelObjectHandle* out, u8 secureMessaging) noexcept;
TirelResult TirelNewNoAccessAttrib(TirelObjectHandle* out, u8 secureMessaging) noexcept;

// The kinds are values of expression_type.
TirelResult TirelNewExpressionAttrib(TirelObjectHandle* out, u8 exprKind, const u8* keyRefs, u32 keyRefsLen,
                                     u8 flags) noexcept;
TirelResult TirelNewTwoExpressionAttrib(TirelObjectHandle* out, u8 kind1, const u8* keyRefs1, u32 len1,
                                        u8 kind2, const u8* keyRefs2, u32 len2, u8 flags) noexcept;

// Appends a rule for each access mode of the set's kind whose bits are all in the mask, lowest first; other
// bits are ignored. For a key, bit 0x80 chooses between the key operations and the life-cycle modes.
TirelResult TirelSetAccessCondition(TirelObjectHandle accessConditions, u8 accessModeMask,
                                    TirelObjectHandle securityAttrib) noexcept;

TirelResult TirelReleaseLibObject(TirelObjectHandle obj) noexcept;

}  // namespace valcora
