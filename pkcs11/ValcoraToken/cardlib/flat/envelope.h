// Flat commands that travel in the verify-and-execute envelope, which selects a file, may present a
// credential and then runs one embedded command. The conventions are those of tirel.h.
//
// `path` is a DF name (absent: the master file) and fileId the target in it (0: none). keyFileId (0: none)
// and keyRef name the key against which the card checks `verification`. Path and verification data have at
// most 255 bytes each.
//
// When the card refuses an envelope, the command 80 00 00 00 follows at once, except after the three record
// writes. The status word reported is always the envelope's, also when that second exchange fails.
#pragma once

#include "cardlib/flat/result.h"
#include "valcora/talker.h"

namespace valcora {

TirelResult TirelReadRecordWithPath(TirelTalkerHandle talker, u16 le, u8 sfi, u8 mode, u8 recordNumber,
                                    const u8* path, u32 pathLen, u16 keyFileId, u8 keyRef, u8 envelopeP1,
                                    const u8* verification, u32 verificationLen, u16 fileId, u8* reply,
                                    u32* replyLen, u16* sw) noexcept;

TirelResult TirelWriteRecordWithPath(TirelTalkerHandle talker, u8 sfi, const u8* path, u32 pathLen,
                                     u16 keyFileId, u8 keyRef, u8 envelopeP1, const u8* verification,
                                     u32 verificationLen, u16 fileId, const u8* record, u32 recordLen,
                                     u16* sw) noexcept;

// `reserved` has no effect, here and in the next function.
TirelResult TirelUpdateRecordWithPath(TirelTalkerHandle talker, u8 reserved, u8 sfi, u8 mode, u8 recordNumber,
                                      const u8* path, u32 pathLen, u16 keyFileId, u8 keyRef, u8 envelopeP1,
                                      const u8* verification, u32 verificationLen, u16 fileId,
                                      const u8* record, u32 recordLen, u16* sw) noexcept;

TirelResult TirelAppendRecordWithPath(TirelTalkerHandle talker, u8 reserved, u8 sfi, const u8* path,
                                      u32 pathLen, u16 keyFileId, u8 keyRef, u8 envelopeP1,
                                      const u8* verification, u32 verificationLen, u16 fileId,
                                      const u8* record, u32 recordLen, u16* sw) noexcept;

// An RSA operation with the key in fileId. Without a path it names no DF, not even the master file.
TirelResult TirelRsaWithPath(TirelTalkerHandle talker, const u8* path, u32 pathLen, u16 keyFileId, u8 keyRef,
                             u8 envelopeP1, const u8* verification, u32 verificationLen, u8 operationP1,
                             u8 operationP2, u16 fileId, const u8* data, u32 dataLen, u8* reply,
                             u32* replyLen, u16* sw) noexcept;

// Has the card check a signature of at most 512 bytes. Data and signature are required.
TirelResult TirelRsaWithPath2(TirelTalkerHandle talker, const u8* path, u32 pathLen, u16 keyFileId, u8 keyRef,
                              u8 envelopeP1, const u8* verification, u32 verificationLen, u8 operationP1,
                              u8 operationP2, u16 fileId, const u8* data, u32 dataLen, const u8* signature,
                              u32 signatureLen, u16* sw) noexcept;

// Verifies the key in fileId. Without a credential the card reports the tries that are left, and spends none.
TirelResult TirelVAndEVerify(TirelTalkerHandle talker, const u8* path, u32 pathLen, u16 fileId, u8 keyRef,
                             u8 p1Value, const u8* credential, u32 credentialLen, u16* sw) noexcept;

TirelResult TirelVAndEClearSecurityStatus(TirelTalkerHandle talker, const u8* path, u32 pathLen,
                                          u16 keyFileId, u8 keyRef, u8 envelopeP1, const u8* verification,
                                          u32 verificationLen, u8 operationP1, const u8* data, u32 dataLen,
                                          u16* sw) noexcept;

}  // namespace valcora
