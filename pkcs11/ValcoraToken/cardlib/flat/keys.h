// Flat commands that work on keys and with them: generation, ciphers, digests, fingers and tickets. The
// conventions are those of tirel.h.
#pragma once

#include "cardlib/flat/result.h"
#include "valcora/talker.h"

namespace valcora {

// Fills two existing key files. A publicKeyFileId of 0 means that there is no public one.
TirelResult TirelGenKeyPair(TirelTalkerHandle talker, u8 option, u16 keyFileId, u16 publicKeyFileId,
                            u16* sw) noexcept;

// These two select the key file first. When the card refuses that, they succeed with its status word and
// leave the reply and its count alone. `part` is 0x91 for the modulus, 0x90 for the public exponent.
TirelResult TirelGetRsaKeyData(TirelTalkerHandle talker, u8 part, u16 keyFileId, u8* reply, u32* replyLen,
                               u16* sw) noexcept;
TirelResult TirelGetBiometricKeyData(TirelTalkerHandle talker, u8 p2, u16 keyFileId, u8 finger, u8* reply,
                                     u32* replyLen, u16* sw) noexcept;

// With the selected key, operation 0 enciphers, 1 deciphers and 2 computes a MAC. Chaining 0 is ECB; for CBC
// and the MAC the first block of the data is the start value. Long data go in pieces. A refused piece ends
// the call with its status word and the output so far.
TirelResult TirelDes(TirelTalkerHandle talker, u8 operation, u8 chaining, const u8* data, u32 dataLen,
                     u8* reply, u32* replyLen, u16* sw) noexcept;
TirelResult TirelAes(TirelTalkerHandle talker, u8 operation, u8 chaining, const u8* data, u32 dataLen,
                     u8* reply, u32* replyLen, u16* sw) noexcept;

// One part of a digest: claBits 0x10 announces more parts, 0 asks for the result. The data are required.
TirelResult TirelHashWithAlgorithm(TirelTalkerHandle talker, u8 algorithm, u8 claBits, u8 p2, const u8* data,
                                   u32 dataLen, u8* reply, u32* replyLen, u16* sw) noexcept;

// Sets one attribute of the selected key to the low 16 bits of `value`.
TirelResult TirelSetKeyAttributes(TirelTalkerHandle talker, u8 tag, u32 value, u16* sw) noexcept;

// Loads a wrapped value into the selected key. The wrapping key is named only when bit 0 of p2 is set.
TirelResult TirelLoadEncryptedKey(TirelTalkerHandle talker, u8 keyRefByte, u16 keyFileId, u8 p1, u8 p2,
                                  const u8* data, u32 dataLen, u16* sw) noexcept;

// `name` is that of the card's matcher, 1 to 32 bytes.
TirelResult TirelDeleteBiometricFinger(TirelTalkerHandle talker, u8 keyId, u8 finger, const u8* name,
                                       u32 nameLen, u16* sw) noexcept;

// Verifies a PIN of at most 16 bytes (kind 0) or the finger `index` (any other kind), and has the card issue
// a ticket under the given RSA key. TirelGetVerificationTicket fetches it.
TirelResult TirelVerifyWithTicket(TirelTalkerHandle talker, u8 kind, u8 keyId, u8 keyRefByte, u16 keyFileId,
                                  u8 index, const u8* credential, u32 credentialLen, const u8* modulus,
                                  u32 modulusLen, const u8* exponent, u32 exponentLen, u16* sw) noexcept;

}  // namespace valcora
