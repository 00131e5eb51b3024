#include "cardlib/flat/envelope.h"

#include "cardlib/flat/command_frame.h"

namespace valcora {
namespace {

using TirelLib::IFactory;

CommandFrame WithFollowUp(TirelTalkerHandle talker, u16* sw, std::optional<ReplyBuffer> reply = {}) {
    return {.talker = talker, .sw = sw, .reply = reply, .followRefusal = true};
}

}  // namespace

TirelResult TirelReadRecordWithPath(TirelTalkerHandle talker, u16 le, u8 sfi, u8 mode, u8 recordNumber,
                                    const u8* path, u32 pathLen, u16 keyFileId, u8 keyRef, u8 envelopeP1,
                                    const u8* verification, u32 verificationLen, u16 fileId, u8* reply,
                                    u32* replyLen, u16* sw) noexcept {
    return WithFollowUp(talker, sw, ReplyBuffer{reply, replyLen})
        .Send(&IFactory::NewReadRecordWithPathApdu, le, sfi, mode, recordNumber, path, pathLen, keyFileId,
              keyRef, envelopeP1, verification, verificationLen, fileId);
}

TirelResult TirelWriteRecordWithPath(TirelTalkerHandle talker, u8 sfi, const u8* path, u32 pathLen,
                                     u16 keyFileId, u8 keyRef, u8 envelopeP1, const u8* verification,
                                     u32 verificationLen, u16 fileId, const u8* record, u32 recordLen,
                                     u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewWriteRecordWithPathApdu, sfi, path, pathLen, keyFileId,
                                         keyRef, envelopeP1, verification, verificationLen, fileId, record,
                                         recordLen);
}

TirelResult TirelUpdateRecordWithPath(TirelTalkerHandle talker, u8 reserved, u8 sfi, u8 mode, u8 recordNumber,
                                      const u8* path, u32 pathLen, u16 keyFileId, u8 keyRef, u8 envelopeP1,
                                      const u8* verification, u32 verificationLen, u16 fileId,
                                      const u8* record, u32 recordLen, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewUpdateRecordWithPathApdu, reserved, sfi, mode,
                                         recordNumber, path, pathLen, keyFileId, keyRef, envelopeP1,
                                         verification, verificationLen, fileId, record, recordLen);
}

TirelResult TirelAppendRecordWithPath(TirelTalkerHandle talker, u8 reserved, u8 sfi, const u8* path,
                                      u32 pathLen, u16 keyFileId, u8 keyRef, u8 envelopeP1,
                                      const u8* verification, u32 verificationLen, u16 fileId,
                                      const u8* record, u32 recordLen, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewAppendRecordWithPathApdu, reserved, sfi, path, pathLen,
                                         keyFileId, keyRef, envelopeP1, verification, verificationLen, fileId,
                                         record, recordLen);
}

TirelResult TirelRsaWithPath(TirelTalkerHandle talker, const u8* path, u32 pathLen, u16 keyFileId, u8 keyRef,
                             u8 envelopeP1, const u8* verification, u32 verificationLen, u8 operationP1,
                             u8 operationP2, u16 fileId, const u8* data, u32 dataLen, u8* reply,
                             u32* replyLen, u16* sw) noexcept {
    return WithFollowUp(talker, sw, ReplyBuffer{reply, replyLen})
        .Send(&IFactory::NewRsaWithPathApdu, path, pathLen, keyFileId, keyRef, envelopeP1, verification,
              verificationLen, operationP1, operationP2, fileId, data, dataLen);
}

TirelResult TirelRsaWithPath2(TirelTalkerHandle talker, const u8* path, u32 pathLen, u16 keyFileId, u8 keyRef,
                              u8 envelopeP1, const u8* verification, u32 verificationLen, u8 operationP1,
                              u8 operationP2, u16 fileId, const u8* data, u32 dataLen, const u8* signature,
                              u32 signatureLen, u16* sw) noexcept {
    return WithFollowUp(talker, sw)
        .Send(&IFactory::NewRsaWithPathApdu2, path, pathLen, keyFileId, keyRef, envelopeP1, verification,
              verificationLen, operationP1, operationP2, fileId, data, dataLen, signature, signatureLen);
}

TirelResult TirelVAndEVerify(TirelTalkerHandle talker, const u8* path, u32 pathLen, u16 fileId, u8 keyRef,
                             u8 p1Value, const u8* credential, u32 credentialLen, u16* sw) noexcept {
    return WithFollowUp(talker, sw)
        .Send(&IFactory::NewVAndEVerifyApdu, path, pathLen, fileId, keyRef, TirelLib::kScopeCurrentDF,
              p1Value, credential, credentialLen);
}

TirelResult TirelVAndEClearSecurityStatus(TirelTalkerHandle talker, const u8* path, u32 pathLen,
                                          u16 keyFileId, u8 keyRef, u8 envelopeP1, const u8* verification,
                                          u32 verificationLen, u8 operationP1, const u8* data, u32 dataLen,
                                          u16* sw) noexcept {
    return WithFollowUp(talker, sw)
        .Send(&IFactory::NewVAndEClearSecurityStatusApdu, path, pathLen, keyFileId, keyRef, envelopeP1,
              verification, verificationLen, operationP1, data, dataLen);
}

}  // namespace valcora
