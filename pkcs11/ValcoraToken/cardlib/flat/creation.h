// Flat commands that create files and keys and replace their access rules. The conventions are those of
// tirel.h.
//
// `set` is a rule set of the kind that is created, or null for no rules; any other handle is refused. It is
// only borrowed: the caller releases it, whatever the result. Mind the order of keyAttr1 and keyAttr2,
// which differs between the kinds of key.
#pragma once

#include "cardlib/flat/object_handle.h"
#include "cardlib/flat/result.h"
#include "valcora/talker.h"

namespace valcora {

// `size` is in bytes. Every file type but 1, the transparent one, needs a record length.
TirelResult TirelCreateEF(TirelTalkerHandle talker, u8 fileType, u16 fileId, u16 size, u16 recordLength,
                          TirelObjectHandle set, u16* sw) noexcept;

TirelResult TirelCreateDO(TirelTalkerHandle talker, u8 objectType, u16 objectId, u16 size,
                          TirelObjectHandle set, u16* sw) noexcept;

// The name has at most 16 bytes.
TirelResult TirelCreateDFJicsap(TirelTalkerHandle talker, const u8* dfName, u32 dfNameLen, u16 size,
                                TirelObjectHandle set, u16* sw) noexcept;

// A PIN has 3 to 16 bytes. The second form marks one whose value will be loaded wrapped.
TirelResult TirelCreatePIN(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, const u8* pin, u32 pinLen,
                           TirelObjectHandle set, u16* sw) noexcept;
TirelResult TirelCreatePIN2(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, const u8* pin,
                            u32 pinLen, TirelObjectHandle set, u16* sw) noexcept;

// A DES key has 8 to 24 bytes, an AES key 16 to 32.
TirelResult TirelCreateDESKey(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, u8 keyAttr2,
                              u8 keyAttr1, const u8* key, u32 keyLen, TirelObjectHandle set,
                              u16* sw) noexcept;
TirelResult TirelCreateAESKey(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, u8 keyAttr2,
                              u8 keyAttr1, const u8* key, u32 keyLen, TirelObjectHandle set,
                              u16* sw) noexcept;

// Components that the card will generate, or that will be loaded wrapped, are left empty.
TirelResult TirelCreatePublicRSAKey(TirelTalkerHandle talker, u16 keyFileId, u16 keyBits, u8 maxAttempts,
                                    u8 keyAttr1, u8 keyAttr2, const u8* exponent, u32 exponentLen,
                                    const u8* modulus, u32 modulusLen, TirelObjectHandle set,
                                    u16* sw) noexcept;

// The two parts by form: 0 public exponent and primes, 1 private exponent and primes, otherwise private
// exponent and modulus.
TirelResult TirelCreatePrivateRSAKey(TirelTalkerHandle talker, u8 form, u16 keyFileId, u16 keyBits,
                                     u8 maxAttempts, u8 keyAttr1, u8 keyAttr2, const u8* part1, u32 part1Len,
                                     const u8* part2, u32 part2Len, TirelObjectHandle set, u16* sw) noexcept;

// Creates the key empty; with a private template it then selects it and enrols finger 0. The key stays on the
// card when the enrolment fails.
TirelResult TirelCreateBiometricKey(TirelTalkerHandle talker, u16 keyFileId, u8 maxAttempts, u8 keyAttr2,
                                    const u8* deviceName, u32 deviceNameLen, const u8* privateTemplate,
                                    u32 privateLen, const u8* publicTemplate, u32 publicLen,
                                    TirelObjectHandle set, u16* sw) noexcept;

// Replaces the rules of the selected object. The set is required, and may be of any of the four kinds.
TirelResult TirelManageAttrib(TirelTalkerHandle talker, TirelObjectHandle set, u16* sw) noexcept;

}  // namespace valcora
