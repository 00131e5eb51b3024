// The one place where commands, access rules and SELECT parsers are made.
#pragma once

#include "cardlib/interfaces.h"
#include "cardlib/smart_ptr.h"
#include "valcora/types.h"

namespace valcora::TirelLib {

// Each operation returns a new object that belongs to the caller, and may run on any thread.
//
// A byte string is a pointer and a length, and is absent when either is zero; the object copies what it
// needs. A key is a number up to 31 and a scope, where 1 means the current DF. Bad arguments throw
// MissingParametersError, InvalidParametersError or KeyIDOutOfRangeError.
//
// The order of the operations is fixed: add new ones at the end, and implement them in their family under
// factory/.
class IFactory {
public:
    virtual ~IFactory() = default;

    // Access rules. A non-zero `secureMessaging` demands a session key; non-zero `flags` add an auto-clear
    // condition made of their bits 1 and 2. `second` may be empty, `first` may not.
    virtual SmartPtr<IExpression> NewAndExpression() = 0;
    virtual SmartPtr<IExpression> NewOrExpression() = 0;
    virtual SmartPtr<ISecurityAttrib> NewFreeAccessAttrib(u8 secureMessaging) = 0;
    virtual SmartPtr<ISecurityAttrib> NewNoAccessAttrib(u8 secureMessaging) = 0;
    virtual SmartPtr<ISecurityAttrib> NewKeyAccessAttrib(u8 keyRef, u16 keyFileId, u8 secureMessaging,
                                                         u8 flags) = 0;
    virtual SmartPtr<ISecurityAttrib> NewExpressionAccessAttrib(SmartPtr<IExpression> first,
                                                                SmartPtr<IExpression> second,
                                                                u8 secureMessaging, u8 flags) = 0;
    virtual SmartPtr<IAccessConditionsEF> NewAccessConditionsEF() = 0;
    virtual SmartPtr<IAccessConditionsDF> NewAccessConditionsDF() = 0;
    virtual SmartPtr<IAccessConditionsKey> NewAccessConditionsKey() = 0;
    virtual SmartPtr<IAccessConditionsDO> NewAccessConditionsDO() = 0;

    // Selection. A parser accepts only the SELECT command of its kind, after it has been sent.
    virtual SmartPtr<ISelectEFResponseParser> NewSelectEFResponseParser() = 0;
    virtual SmartPtr<ISelectDFResponseParser> NewSelectDFResponseParser() = 0;
    virtual SmartPtr<ISelectDFResponseParserEx> NewSelectDFResponseParserEx() = 0;
    virtual SmartPtr<IApdu> NewSelectEFApdu(u16 fid, u8 p2) = 0;
    virtual SmartPtr<IApdu> NewSelectDFApdu(u8 p1, u8 p2, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewSelectAppletApdu(const u8* aid, u32 len) = 0;

    // Challenges, reading and card status.
    virtual SmartPtr<IApdu> NewGetChallengeApdu(u8 length) = 0;
    virtual SmartPtr<IApdu> NewInternalAuthApdu(u8 keyId, u8 scope, u8 p1, const u8* data, u32 len,
                                                const u8* data2, u32 len2) = 0;
    virtual SmartPtr<IApdu> NewReadBinaryApdu(u8 sfiMode, u16 offset, u16 le, u8 sfi) = 0;
    virtual SmartPtr<IApdu> NewClearSecurityStatusApdu(u8 p1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewGetCardStatusApdu(u16 tag) = 0;
    virtual SmartPtr<IApdu> NewSetCardStatusApdu(u16 tag, const u8* data, u32 len) = 0;

    // Creation of files, data objects and keys. An empty `accessConditions` sends no rules.
    // DES and AES take keyAttr2 before keyAttr1; RSA and elliptic-curve keys take them the other way round.
    virtual SmartPtr<IApdu> NewCreateEFApdu(u8 fileType, u16 fileId, u16 fileSize, u16 recordLength,
                                            SmartPtr<IAccessConditionsEF> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreateDOApdu(u8 objectType, u16 objectId, u16 objectSize,
                                            SmartPtr<IAccessConditionsDO> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreateDFJicsapApdu(const u8* name, u32 nameLength, u16 size,
                                                  SmartPtr<IAccessConditionsDF> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreateDFDrenApdu(u16 first, u16 second, const u8* name, u32 nameLen) = 0;
    virtual SmartPtr<IApdu> NewCreatePINApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr2,
                                             const u8* pin, u32 pinLen,
                                             SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreateDESKeyApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr2,
                                                u8 keyAttr1, const u8* key, u32 keyLen,
                                                SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreateAESKeyApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr2,
                                                u8 keyAttr1, const u8* key, u32 keyLen,
                                                SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreatePublicRSAKeyApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr1,
                                                      u8 keyAttr2, const u8* exponent, u32 exponentLen,
                                                      const u8* modulus, u32 modulusLen,
                                                      SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreatePrivateRSAKeyApdu(u8 form, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                                       u8 keyAttr1, u8 keyAttr2, const u8* first,
                                                       u32 firstLen, const u8* second, u32 secondLen,
                                                       SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreateECCCurveDataFileApdu(
        u8 keyType, u16 keyFileId, u16 keySize, const u8* param90, u32 param90Len, const u8* param91,
        u32 param91Len, const u8* param92, u32 param92Len, const u8* param93, u32 param93Len,
        const u8* param95, u32 param95Len, SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreatePublicECCKeyApdu(u8 keyType, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                                      u8 keyAttr1, u8 keyAttr2, const u8* point, u32 pointLen,
                                                      u8 curveReference, u16 curveFileId,
                                                      SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewCreatePrivateECCKeyApdu(u8 keyType, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                                       u8 keyAttr1, u8 keyAttr2, const u8* privateKey,
                                                       u32 privateKeyLen, u8 curveReference, u16 curveFileId,
                                                       SmartPtr<IAccessConditionsKey> accessConditions) = 0;

    // New values for existing keys.
    virtual SmartPtr<IApdu> NewChangePINApdu(u8 keyId, u8 scope, const u8* pin, u32 pinLen) = 0;
    virtual SmartPtr<IApdu> NewChangeDESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) = 0;
    virtual SmartPtr<IApdu> NewChangeAESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) = 0;
    virtual SmartPtr<IApdu> NewChangePublicRSAKeyApdu(u8 keyId, u8 scope, const u8* exponent, u32 exponentLen,
                                                      const u8* modulus, u32 modulusLen) = 0;
    virtual SmartPtr<IApdu> NewChangePrivateRSAKeyApdu(u8 form, u8 keyId, u8 scope, const u8* first,
                                                       u32 firstLen, const u8* second, u32 secondLen) = 0;
    virtual SmartPtr<IApdu> NewChangeECCCurveDataFileApdu(u8 keyType, u16 keyId, const u8* param90,
                                                          u32 param90Len, const u8* param91, u32 param91Len,
                                                          const u8* param92, u32 param92Len,
                                                          const u8* param93, u32 param93Len,
                                                          const u8* param95, u32 param95Len) = 0;
    virtual SmartPtr<IApdu> NewChangePublicECCKeyApdu(u8 keyType, u8 keyId, const u8* point, u32 pointLen,
                                                      u8 curveReference, u16 curveFileId) = 0;
    virtual SmartPtr<IApdu> NewChangePrivateECCKeyApdu(u8 keyType, u8 keyId, const u8* privateKey,
                                                       u32 privateKeyLen, u8 curveReference,
                                                       u16 curveFileId) = 0;

    // Unblocking, with or without a new value.
    virtual SmartPtr<IApdu> NewUnlockAndChangePINApdu(u8 keyId, u8 scope, const u8* pin, u32 pinLen) = 0;
    virtual SmartPtr<IApdu> NewUnlockAndChangeDESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) = 0;
    virtual SmartPtr<IApdu> NewUnlockAndChangeAESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) = 0;
    virtual SmartPtr<IApdu> NewUnlockAndChangePublicRSAKeyApdu(u8 keyId, u8 scope, const u8* exponent,
                                                               u32 exponentLen, const u8* modulus,
                                                               u32 modulusLen) = 0;
    virtual SmartPtr<IApdu> NewUnlockAndChangePrivateRSAKeyApdu(u8 form, u8 keyId, u8 scope, const u8* first,
                                                                u32 firstLen, const u8* second,
                                                                u32 secondLen) = 0;
    virtual SmartPtr<IApdu> NewUnlockAndChangeECCCurveDataFileApdu(u8 keyType, u16 keyId, const u8* param90,
                                                                   u32 param90Len, const u8* param91,
                                                                   u32 param91Len, const u8* param92,
                                                                   u32 param92Len, const u8* param93,
                                                                   u32 param93Len, const u8* param95,
                                                                   u32 param95Len) = 0;
    virtual SmartPtr<IApdu> NewUnlockAndChangePublicECCKeyApdu(u8 keyType, u8 keyId, const u8* point,
                                                               u32 pointLen, u8 curveReference,
                                                               u16 curveFileId) = 0;
    virtual SmartPtr<IApdu> NewUnlockAndChangePrivateECCKeyApdu(u8 keyType, u8 keyId, const u8* privateKey,
                                                                u32 privateKeyLen, u8 curveReference,
                                                                u16 curveFileId) = 0;
    virtual SmartPtr<IApdu> NewUnlockKeyApdu(u8 keyId, u8 scope) = 0;
    virtual SmartPtr<IApdu> NewUnlockAndInvalidateKeyApdu(u8 keyId, u8 scope) = 0;

    // Authentication.
    virtual SmartPtr<IApdu> NewVerifyApdu(u8 keyId, u8 scope, u8 p1Nibble, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewExternalAuthApdu(u8 keyId, u8 scope, u8 p1, const u8* data, u32 len,
                                                const u8* data2, u32 len2) = 0;
    virtual SmartPtr<IApdu> NewExternalAuthWithLongFIDAndVerTicketApdu(u8 p1, u8 keyRef, u16 keyFileId,
                                                                       const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewExternalAuthWithVerTicketApdu(u8 p1, u8 keyId, u8 scope, u8 withData2,
                                                             const u8* data, u32 len, const u8* data2,
                                                             u32 len2) = 0;
    virtual SmartPtr<IApdu> NewGetSessionKeyApdu(const u8* data, u32 len) = 0;

    // Transparent files and the life cycle of files.
    virtual SmartPtr<IApdu> NewWriteBinaryApdu(u8 sfiMode, u16 offset, const u8* data, u32 len, u8 sfi) = 0;
    virtual SmartPtr<IApdu> NewUpdateBinaryApdu(u8 sfiMode, u16 offset, const u8* data, u32 len, u8 sfi) = 0;
    virtual SmartPtr<IApdu> NewActivateFileApdu(u16 fid, u8 p1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewDeactivateFileApdu(u16 fid, u8 p1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewTerminateFileApdu(u16 fid, u8 p1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewDeleteFileApdu(u16 fid, u8 p1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewEraseCardApdu(u16 fid, u8 p1, const u8* data, u32 len) = 0;

    // Operations with keys.
    virtual SmartPtr<IApdu> NewGenKeyPairApdu(u8 keyId, u16 keyFileId, u16 publicKeyFileId) = 0;
    virtual SmartPtr<IApdu> NewGenKeyPairJicsapApdu(const u8* data, u32 len, u32 le) = 0;
    virtual SmartPtr<IApdu> NewRsaApdu(u8 p1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewRsaWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                               u8 authKeyReference, u8 p1, const u8* verificationData,
                                               u32 verificationLength, u8 innerP1, u8 innerP2,
                                               u16 targetFileId, const u8* data, u32 dataLength) = 0;
    virtual SmartPtr<IApdu> NewRsaWithPathApdu2(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                u8 authKeyReference, u8 p1, const u8* verificationData,
                                                u32 verificationLength, u8 innerP1, u8 innerP2,
                                                u16 targetFileId, const u8* data, u32 dataLength,
                                                const u8* signature, u32 signatureLength) = 0;
    virtual SmartPtr<IApdu> NewVAndEComputeDigitalSignatureApdu(
        const u8* path, u32 pathLength, u16 targetFileId, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, const u8* data, u32 dataLength) = 0;
    virtual SmartPtr<IApdu> NewVAndEVerifyDigitalSignatureApdu(
        const u8* path, u32 pathLength, u16 targetFileId, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, const u8* data, u32 dataLength,
        const u8* signature, u32 signatureLength) = 0;
    virtual SmartPtr<IApdu> NewGetRsaKeyDataApdu(u8 keyId) = 0;
    virtual SmartPtr<IApdu> NewECCApdu(u8 p1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewGetECCKeyDataApdu(u8 keyId) = 0;
    virtual SmartPtr<IApdu> NewDesApdu(u8 operation, u8 option, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewAesApdu(u8 operation, u8 option, const u8* data, u32 len) = 0;

    // Access rules of the current file, and the security environment.
    virtual SmartPtr<IApdu> NewManageFileAttribApdu(SmartPtr<IAccessConditionsEF> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewManageDOAttribApdu(SmartPtr<IAccessConditionsDO> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewManageDirAttribApdu(SmartPtr<IAccessConditionsDF> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewManageKeyAttribApdu(SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewManageSecurityEnvApdu(u8 p1, u8 p2, const u8* data, u32 len) = 0;

    // Records and data objects.
    virtual SmartPtr<IApdu> NewReadRecordApdu(u8 sfi, u8 mode, u8 record, u16 le) = 0;
    virtual SmartPtr<IApdu> NewWriteRecordApdu(u8 sfi, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewUpdateRecordApdu(u8 sfi, u8 mode, u8 record, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewAppendRecordApdu(u8 sfi, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewEraseRecordApdu(u8 sfi, u8 mode, u8 record) = 0;
    virtual SmartPtr<IApdu> NewGetDataApdu(u16 tag) = 0;
    virtual SmartPtr<IApdu> NewPutDataApdu(u16 tag, const u8* data, u32 len) = 0;

    // Signatures and hashes.
    virtual SmartPtr<IApdu> NewComputeDigitalSignatureApdu(const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewVerifyDigitalSignatureApdu(const u8* data, u32 dataLen, const u8* signature,
                                                          u32 signatureLen) = 0;
    virtual SmartPtr<IApdu> NewVerifyCertificateApdu(const u8* body, u32 bodyLen, const u8* signature,
                                                     u32 signatureLen) = 0;
    virtual SmartPtr<IApdu> NewHashApdu(u8 cla, u8 p2, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewHashWithAlgorithmApdu(u8 algorithm, u8 chain, u8 p2, const u8* data,
                                                     u32 len) = 0;

    // Files named by a path, and key attributes.
    virtual SmartPtr<IApdu> NewGetAuthKeyFileIDApdu(u8 p1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewReadBinaryWithPathApdu(u16 le, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewWriteBinaryWithPathApdu(const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewUpdateBinaryWithPathApdu(u8 p2, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewReadRecordWithPathApdu(u16 le, u8 sfi, u8 mode, u8 record, const u8* path,
                                                      u32 pathLength, u16 authKeyFileId, u8 authKeyReference,
                                                      u8 p1, const u8* verificationData,
                                                      u32 verificationLength, u16 targetFileId) = 0;
    virtual SmartPtr<IApdu> NewWriteRecordWithPathApdu(u8 sfi, const u8* path, u32 pathLength,
                                                       u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                       const u8* verificationData, u32 verificationLength,
                                                       u16 targetFileId, const u8* data, u32 dataLength) = 0;
    virtual SmartPtr<IApdu> NewUpdateRecordWithPathApdu(u8 unused, u8 sfi, u8 mode, u8 record, const u8* path,
                                                        u32 pathLength, u16 authKeyFileId,
                                                        u8 authKeyReference, u8 p1,
                                                        const u8* verificationData, u32 verificationLength,
                                                        u16 targetFileId, const u8* data, u32 dataLength) = 0;
    virtual SmartPtr<IApdu> NewAppendRecordWithPathApdu(u8 unused, u8 sfi, const u8* path, u32 pathLength,
                                                        u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                        const u8* verificationData, u32 verificationLength,
                                                        u16 targetFileId, const u8* data, u32 dataLength) = 0;
    virtual SmartPtr<IApdu> NewFileOperationApdu(u8 p1, u8 p2, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewSetKeyAttributesApdu(u8 keyId, u32 attributes) = 0;
    virtual SmartPtr<IApdu> NewGetKeyAttributesApdu() = 0;
    virtual SmartPtr<IApdu> NewChangeMultipleKeys(const u8* refs, u32 refsLen, const u8* value,
                                                  u32 valueLen) = 0;
    virtual SmartPtr<IApdu> NewLoadEncryptedKeyApdu(u8 keyRef, u16 keyFileId, u8 p1, u8 p2, const u8* data,
                                                    u32 len) = 0;

    // Verify and execute: the card enters `path`, selects `targetFileId` (0: none), checks `verificationData`
    // against the key `authKeyFileId` (0: none) and then runs the command that the remaining arguments make.
    virtual SmartPtr<IApdu> NewVAndEVerifyApdu(const u8* path, u32 pathLength, u16 targetFileId, u8 keyId,
                                               u8 scope, u8 p1Nibble, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewVAndEClearSecurityStatusApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                            u8 authKeyReference, u8 p1,
                                                            const u8* verificationData,
                                                            u32 verificationLength, u8 innerP1,
                                                            const u8* data, u32 dataLength) = 0;
    virtual SmartPtr<IApdu> NewVAndECreateEFApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                 u8 authKeyReference, u8 p1, const u8* verificationData,
                                                 u32 verificationLength, u8 fileType, u16 fileId,
                                                 u16 fileSize, u16 recordLength,
                                                 SmartPtr<IAccessConditionsEF> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndECreateDFApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                 u8 authKeyReference, u8 p1, const u8* verificationData,
                                                 u32 verificationLength, const u8* name, u32 nameLength,
                                                 u16 size,
                                                 SmartPtr<IAccessConditionsDF> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndECreateDOApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                 u8 authKeyReference, u8 p1, const u8* verificationData,
                                                 u32 verificationLength, u8 objectType, u16 objectId,
                                                 u16 objectSize,
                                                 SmartPtr<IAccessConditionsDO> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndECreatePINApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                  u8 authKeyReference, u8 p1, const u8* verificationData,
                                                  u32 verificationLength, u16 keyFileId, u16 keySize,
                                                  u8 maxAttempts, u8 keyAttr2, const u8* pin, u32 pinLen,
                                                  SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndECreateDESKeyApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                     u8 authKeyReference, u8 p1, const u8* verificationData,
                                                     u32 verificationLength, u16 keyFileId, u16 keySize,
                                                     u8 maxAttempts, u8 keyAttr2, u8 keyAttr1, const u8* key,
                                                     u32 keyLen,
                                                     SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndECreatePublicRSAKeyApdu(
        const u8* path, u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, u16 keyFileId, u16 keySize, u8 maxAttempts,
        u8 keyAttr1, u8 keyAttr2, const u8* exponent, u32 exponentLen, const u8* modulus, u32 modulusLen,
        SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndECreatePrivateRSAKeyApdu(
        const u8* path, u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, u8 form, u16 keyFileId, u16 keySize,
        u8 maxAttempts, u8 keyAttr1, u8 keyAttr2, const u8* first, u32 firstLen, const u8* second,
        u32 secondLen, SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndECreatePrivateRSAKey2Apdu(
        const u8* path, u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, u8 unused, u16 keyFileId, u16 keySize,
        u8 maxAttempts, u8 keyAttr1, u8 keyAttr2, const u8* publicExponent, u32 publicExponentLength,
        const u8* modulus, u32 modulusLength, const u8* privateExponent, u32 privateExponentLength,
        SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndEManageFileAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                         u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                         const u8* verificationData, u32 verificationLength,
                                                         SmartPtr<IAccessConditionsEF> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndEManageDOAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                       u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                       const u8* verificationData, u32 verificationLength,
                                                       SmartPtr<IAccessConditionsDO> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndEManageDirAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                        u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                        const u8* verificationData, u32 verificationLength,
                                                        SmartPtr<IAccessConditionsDF> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndEManageKeyAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                        u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                        const u8* verificationData, u32 verificationLength,
                                                        SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewVAndEActivateFileApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                     u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                     const u8* verificationData, u32 verificationLength,
                                                     u16 fid, u8 innerP1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewVAndEDeleteFileApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                   u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                   const u8* verificationData, u32 verificationLength,
                                                   u16 fid, u8 innerP1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewVAndEGenKeyPairApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                   u8 authKeyReference, u8 p1, const u8* verificationData,
                                                   u32 verificationLength, u8 keyId, u16 keyFileId,
                                                   u16 publicKeyFileId) = 0;
    virtual SmartPtr<IApdu> NewVAndEChangePINApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                  u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                  const u8* verificationData, u32 verificationLength,
                                                  u8 keyId, u8 scope, const u8* pin, u32 pinLen) = 0;
    virtual SmartPtr<IApdu> NewVAndEChangeDESKeyApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                     u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                     const u8* verificationData, u32 verificationLength,
                                                     u8 keyId, u8 scope, const u8* key, u32 keyLen) = 0;
    virtual SmartPtr<IApdu> NewVAndEPutDataApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                const u8* verificationData, u32 verificationLength, u16 tag,
                                                const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewVAndEGetDataApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                u8 authKeyReference, u8 p1, const u8* verificationData,
                                                u32 verificationLength, u16 tag) = 0;
    virtual SmartPtr<IApdu> NewVAndERsaGetKeyDataApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                      u8 authKeyReference, u8 p1, const u8* verificationData,
                                                      u32 verificationLength, u8 keyId, u16 targetFileId) = 0;
    virtual SmartPtr<IApdu> NewVAndEFileOperationApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                      u8 authKeyReference, u8 p1, const u8* verificationData,
                                                      u32 verificationLength, u8 innerP1, u8 innerP2,
                                                      const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewVAndEGetKeyAttributesApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                         u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                         const u8* verificationData,
                                                         u32 verificationLength) = 0;
    virtual SmartPtr<IApdu> NewVAndESetKeyAttributesApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                         u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                         const u8* verificationData, u32 verificationLength,
                                                         u8 keyId, u32 attributes) = 0;
    virtual SmartPtr<IApdu> NewVAndEGetAuthKeyFileIDApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                         u8 authKeyReference, u8 p1,
                                                         const u8* verificationData, u32 verificationLength,
                                                         u8 innerP1, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewVAndEHashWithAlgorithmApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                          u8 authKeyReference, u8 p1,
                                                          const u8* verificationData, u32 verificationLength,
                                                          u8 algorithm, u8 chain, u8 innerP2, const u8* data,
                                                          u32 len) = 0;
    virtual SmartPtr<IApdu> NewVAndEUnlockAndInvalidateKeyApdu(
        const u8* path, u32 pathLength, u16 targetFileId, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, u8 keyId, u8 scope) = 0;
    virtual SmartPtr<IApdu> NewVAndEReadBinaryWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                           u8 authKeyReference, u8 p1,
                                                           const u8* verificationData, u32 verificationLength,
                                                           u16 le, const u8* data, u32 len) = 0;
    virtual SmartPtr<IApdu> NewVAndEWriteBinaryWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                            u8 authKeyReference, u8 p1,
                                                            const u8* verificationData,
                                                            u32 verificationLength, const u8* data,
                                                            u32 len) = 0;
    virtual SmartPtr<IApdu> NewVAndEUpdateBinaryWithPathApdu(const u8* path, u32 pathLength,
                                                             u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                             const u8* verificationData,
                                                             u32 verificationLength, u8 innerP2,
                                                             const u8* data, u32 len) = 0;

    // A command that does nothing.
    virtual SmartPtr<IApdu> NewDummyApdu() = 0;

    // Fingerprints.
    virtual SmartPtr<IApdu> NewCreateBiometricKeyApdu(u16 fileId, u8 maxAttempts, u8 keyAttr2, const u8* name,
                                                      u32 nameLen, const u8* privateData, u32 privateLen,
                                                      const u8* publicData, u32 publicLen,
                                                      SmartPtr<IAccessConditionsKey> accessConditions) = 0;
    virtual SmartPtr<IApdu> NewChangeBiometricKeyApdu(u8 keyNumber, u8 finger, const u8* deviceName,
                                                      u32 deviceNameLength, const u8* privateTemplate,
                                                      u32 privateLength, const u8* publicTemplate,
                                                      u32 publicLength) = 0;
    virtual SmartPtr<IApdu> NewDeleteBiometricFingerApdu(u8 keyNumber, u8 finger, const u8* deviceName,
                                                         u32 deviceNameLength) = 0;
    virtual SmartPtr<IApdu> NewGetBiometricKeyDataApdu(u8 keyId, u8 finger) = 0;

    // Verification tickets. `modulus` and `exponent` are the host's RSA public key.
    virtual SmartPtr<IApdu> NewVerifyWithTicketApdu(u8 method, u8 keyNumber, u8 referenceByte, u16 keyFileId,
                                                    u8 p1Nibble, const u8* verificationData,
                                                    u32 verificationLength, const u8* modulus,
                                                    u32 modulusLength, const u8* exponent,
                                                    u32 exponentLength) = 0;
    virtual SmartPtr<IApdu> NewChangeBiometricWithTicketApdu(u8 keyNumber, u8 finger, const u8* deviceName,
                                                             u32 deviceNameLength, const u8* privateTemplate,
                                                             u32 privateLength, const u8* publicTemplate,
                                                             u32 publicLength, const u8* modulus,
                                                             u32 modulusLength, const u8* exponent,
                                                             u32 exponentLength) = 0;
    virtual SmartPtr<IApdu> NewChangePinWithTicketApdu(u8 keyNumber, const u8* pin, u32 pinLength,
                                                       const u8* modulus, u32 modulusLength,
                                                       const u8* exponent, u32 exponentLength) = 0;
    virtual SmartPtr<IApdu> NewGetVerificationTicketApdu() = 0;
};

}  // namespace valcora::TirelLib

namespace valcora {

// The process-wide factory, made on first use. Never null, and never to be deleted.
TirelLib::IFactory* GetFactory();

}  // namespace valcora
