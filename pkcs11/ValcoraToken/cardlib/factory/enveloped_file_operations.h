// The factory's operations for file, record and data-object commands in the verify-and-execute envelope.
#pragma once

#include "cardlib/commands/envelope_commands.h"

namespace valcora::TirelLib {

template <class Base>
class EnvelopedFileOperations : public Base {
public:
    SmartPtr<IApdu> NewReadRecordWithPathApdu(u16 le, u8 sfi, u8 mode, u8 record, const u8* path,
                                              u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                              const u8* verificationData, u32 verificationLength,
                                              u16 targetFileId) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<ReadRecordWithPathApdu>(envelope, sfi, mode, record, le);
    }

    SmartPtr<IApdu> NewWriteRecordWithPathApdu(u8 sfi, const u8* path, u32 pathLength, u16 authKeyFileId,
                                               u8 authKeyReference, u8 p1, const u8* verificationData,
                                               u32 verificationLength, u16 targetFileId, const u8* data,
                                               u32 dataLength) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<WriteRecordWithPathApdu>(envelope, Input{data, dataLength}, sfi);
    }

    SmartPtr<IApdu> NewUpdateRecordWithPathApdu(u8 /*unused*/, u8 sfi, u8 mode, u8 record, const u8* path,
                                                u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                const u8* verificationData, u32 verificationLength,
                                                u16 targetFileId, const u8* data, u32 dataLength) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<UpdateRecordWithPathApdu>(envelope, Input{data, dataLength}, sfi, mode,
                                                          record);
    }

    SmartPtr<IApdu> NewAppendRecordWithPathApdu(u8 /*unused*/, u8 sfi, const u8* path, u32 pathLength,
                                                u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                const u8* verificationData, u32 verificationLength,
                                                u16 targetFileId, const u8* data, u32 dataLength) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<AppendRecordWithPathApdu>(envelope, Input{data, dataLength}, sfi);
    }

    SmartPtr<IApdu> NewVAndECreateEFApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                         u8 authKeyReference, u8 p1, const u8* verificationData,
                                         u32 verificationLength, u8 fileType, u16 fileId, u16 fileSize,
                                         u16 recordLength,
                                         SmartPtr<IAccessConditionsEF> accessConditions) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndECreateEFApdu>(envelope, fileType, fileId, fileSize, recordLength,
                                                   accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreateDFApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                         u8 authKeyReference, u8 p1, const u8* verificationData,
                                         u32 verificationLength, const u8* name, u32 nameLength, u16 size,
                                         SmartPtr<IAccessConditionsDF> accessConditions) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndECreateDFApdu>(envelope, Input{name, nameLength}, size, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreateDOApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                         u8 authKeyReference, u8 p1, const u8* verificationData,
                                         u32 verificationLength, u8 objectType, u16 objectId, u16 objectSize,
                                         SmartPtr<IAccessConditionsDO> accessConditions) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndECreateDOApdu>(envelope, objectType, objectId, objectSize,
                                                   accessConditions);
    }

    SmartPtr<IApdu> NewVAndEManageFileAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                 u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                 const u8* verificationData, u32 verificationLength,
                                                 SmartPtr<IAccessConditionsEF> accessConditions) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEManageFileAttribApdu>(envelope, accessConditions);
    }

    SmartPtr<IApdu> NewVAndEManageDOAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                               u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                               const u8* verificationData, u32 verificationLength,
                                               SmartPtr<IAccessConditionsDO> accessConditions) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEManageDOAttribApdu>(envelope, accessConditions);
    }

    SmartPtr<IApdu> NewVAndEManageDirAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                const u8* verificationData, u32 verificationLength,
                                                SmartPtr<IAccessConditionsDF> accessConditions) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEManageDirAttribApdu>(envelope, accessConditions);
    }

    SmartPtr<IApdu> NewVAndEActivateFileApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                             u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                             const u8* verificationData, u32 verificationLength, u16 fid,
                                             u8 innerP1, const u8* data, u32 len) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEActivateFileApdu>(envelope, fid, innerP1, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEDeleteFileApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                           u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                           const u8* verificationData, u32 verificationLength, u16 fid,
                                           u8 innerP1, const u8* data, u32 len) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEDeleteFileApdu>(envelope, fid, innerP1, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEPutDataApdu(const u8* path, u32 pathLength, u16 targetFileId, u16 authKeyFileId,
                                        u8 authKeyReference, u8 p1, const u8* verificationData,
                                        u32 verificationLength, u16 tag, const u8* data, u32 len) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEPutDataApdu>(envelope, tag, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEGetDataApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                        u8 authKeyReference, u8 p1, const u8* verificationData,
                                        u32 verificationLength, u16 tag) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEGetDataApdu>(envelope, tag);
    }

    SmartPtr<IApdu> NewVAndEFileOperationApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                              u8 authKeyReference, u8 p1, const u8* verificationData,
                                              u32 verificationLength, u8 innerP1, u8 innerP2, const u8* data,
                                              u32 len) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEFileOperationApdu>(envelope, innerP1, innerP2, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEReadBinaryWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                   u8 authKeyReference, u8 p1, const u8* verificationData,
                                                   u32 verificationLength, u16 le, const u8* data,
                                                   u32 len) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEReadBinaryWithPathApdu>(envelope, le, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEWriteBinaryWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                    u8 authKeyReference, u8 p1, const u8* verificationData,
                                                    u32 verificationLength, const u8* data,
                                                    u32 len) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEWriteBinaryWithPathApdu>(envelope, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEUpdateBinaryWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                     u8 authKeyReference, u8 p1, const u8* verificationData,
                                                     u32 verificationLength, u8 innerP2, const u8* data,
                                                     u32 len) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEUpdateBinaryWithPathApdu>(envelope, innerP2, Input{data, len});
    }
};

}  // namespace valcora::TirelLib
