// Flat commands on files, records and data objects. The conventions are those of tirel.h.
#pragma once

#include "cardlib/flat/result.h"
#include "valcora/talker.h"

namespace valcora {

// The target is `data`, else a non-zero fid, else the current file. P1 is coded as in SELECT.
TirelResult TirelActivateFile(TirelTalkerHandle talker, u16 fid, u8 p1, const u8* data, u32 dataLen,
                              u16* sw) noexcept;
TirelResult TirelDeleteFile(TirelTalkerHandle talker, u16 fid, u8 p1, const u8* data, u32 dataLen,
                            u16* sw) noexcept;

// Mode 4 reads one record, mode 5 that record and all after it. An Le of 0 asks for everything.
TirelResult TirelReadRecord(TirelTalkerHandle talker, u8 sfi, u8 mode, u8 record, u16 le, u8* reply,
                            u32* replyLen, u16* sw) noexcept;

TirelResult TirelGetData(TirelTalkerHandle talker, u16 tag, u8* reply, u32* replyLen, u16* sw) noexcept;
TirelResult TirelPutData(TirelTalkerHandle talker, u16 tag, const u8* data, u32 dataLen, u16* sw) noexcept;

// The path data are sent as they are: 8A DF name, 8B file, 8C offset and 8D the bytes to write.
TirelResult TirelReadBinaryWithPath(TirelTalkerHandle talker, u16 le, const u8* pathData, u32 pathDataLen,
                                    u8* reply, u32* replyLen, u16* sw) noexcept;
TirelResult TirelWriteBinaryWithPath(TirelTalkerHandle talker, const u8* pathData, u32 pathDataLen,
                                     u16* sw) noexcept;
TirelResult TirelUpdateBinaryWithPath(TirelTalkerHandle talker, u8 p2, const u8* pathData, u32 pathDataLen,
                                      u16* sw) noexcept;

// Works on two files of the current DF: P1 2 copies a range, P1 3 exchanges them.
TirelResult TirelFileOperation(TirelTalkerHandle talker, u8 p1, u8 p2, const u8* data, u32 dataLen,
                               u16* sw) noexcept;

// The ticket of the last TirelVerifyWithTicket, enciphered under the RSA key given there.
TirelResult TirelGetVerificationTicket(TirelTalkerHandle talker, u8* reply, u32* replyLen, u16* sw) noexcept;

// Selects an EF and hands back its file control information unparsed.
TirelResult TirelSelectEFGetFCI(TirelTalkerHandle talker, u16 fid, u8* reply, u32* replyLen,
                                u16* sw) noexcept;

}  // namespace valcora
