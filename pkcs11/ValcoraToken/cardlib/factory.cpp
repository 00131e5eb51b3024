#include "cardlib/factory.h"

#include <mutex>

#include "cardlib/commands/biometric_commands.h"
#include "cardlib/commands/cipher_commands.h"
#include "cardlib/commands/envelope_commands.h"
#include "cardlib/commands/select_commands.h"
#include "cardlib/commands/ticket_commands.h"
#include "cardlib/fci/select_parsers.h"
#include "cardlib/secattr/access_conditions.h"

namespace valcora::TirelLib {
namespace {

using std::make_unique;

SmartPtr<ISecurityAttrib> WithOptions(std::unique_ptr<SecurityAttrib> attrib, u8 secureMessaging,
                                      u8 flags = 0) {
    if (secureMessaging != 0) {
        attrib->AddTempSessionKey(make_unique<TempSessionKeyObject>());
    }
    if (flags != 0) {
        attrib->AddAutoClear(make_unique<AutoClearObject>(LowByte(flags >> 1 & 3)));
    }
    return attrib;
}

std::mutex g_factoryMutex;
IFactory* g_factory = nullptr;

// Each operation only groups its arguments; the classes check them and build the bytes.
class Factory final : public IFactory {
public:
    ~Factory() override {
        const std::lock_guard hold{g_factoryMutex};
        g_factory = nullptr;
    }

    SmartPtr<IExpression> NewAndExpression() override { return make_unique<ExpressionObject>(true); }

    SmartPtr<IExpression> NewOrExpression() override { return make_unique<ExpressionObject>(false); }

    SmartPtr<ISecurityAttrib> NewFreeAccessAttrib(u8 secureMessaging) override {
        auto attrib = make_unique<SecurityAttrib>();
        attrib->AddFreeAccess(make_unique<FreeAccessObject>());
        return WithOptions(std::move(attrib), secureMessaging);
    }

    SmartPtr<ISecurityAttrib> NewNoAccessAttrib(u8 secureMessaging) override {
        auto attrib = make_unique<SecurityAttrib>();
        attrib->AddNoAccess(make_unique<NoAccessObject>());
        return WithOptions(std::move(attrib), secureMessaging);
    }

    SmartPtr<ISecurityAttrib> NewKeyAccessAttrib(u8 keyRef, u16 keyFileId, u8 secureMessaging,
                                                 u8 flags) override {
        const SmartPtr<IExpression> key = NewOrExpression();
        key->AddKey(keyRef, keyFileId);
        return NewExpressionAccessAttrib(key, nullptr, secureMessaging, flags);
    }

    SmartPtr<ISecurityAttrib> NewExpressionAccessAttrib(SmartPtr<IExpression> first,
                                                        SmartPtr<IExpression> second, u8 secureMessaging,
                                                        u8 flags) override {
        auto attrib = make_unique<SecurityAttrib>();
        attrib->AddExpression(first);
        if (second) {
            attrib->AddExpression(second);
        }
        return WithOptions(std::move(attrib), secureMessaging, flags);
    }

    SmartPtr<IAccessConditionsEF> NewAccessConditionsEF() override {
        return make_unique<AccessConditionsEF>();
    }

    SmartPtr<IAccessConditionsDF> NewAccessConditionsDF() override {
        return make_unique<AccessConditionsDF>();
    }

    SmartPtr<IAccessConditionsKey> NewAccessConditionsKey() override {
        return make_unique<AccessConditionsKey>();
    }

    SmartPtr<IAccessConditionsDO> NewAccessConditionsDO() override {
        return make_unique<AccessConditionsDO>();
    }

    SmartPtr<ISelectEFResponseParser> NewSelectEFResponseParser() override {
        return make_unique<SelectEFResponseParser>();
    }

    SmartPtr<ISelectDFResponseParser> NewSelectDFResponseParser() override {
        return make_unique<SelectDFResponseParser>();
    }

    SmartPtr<ISelectDFResponseParserEx> NewSelectDFResponseParserEx() override {
        return make_unique<SelectDFResponseParserEx>();
    }

    SmartPtr<IApdu> NewSelectEFApdu(u16 fid, u8 p2) override { return make_unique<SelectEFApdu>(fid, p2); }

    SmartPtr<IApdu> NewSelectDFApdu(u8 p1, u8 p2, const u8* data, u32 len) override {
        return make_unique<SelectDFApdu>(p1, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewSelectAppletApdu(const u8* aid, u32 len) override {
        return make_unique<SelectAppletApdu>(Input{aid, len});
    }

    SmartPtr<IApdu> NewGetChallengeApdu(u8 length) override { return make_unique<GetChallengeApdu>(length); }

    SmartPtr<IApdu> NewInternalAuthApdu(u8 keyId, u8 scope, u8 p1, const u8* data, u32 len, const u8* data2,
                                        u32 len2) override {
        return make_unique<InternalAuthApdu>(keyId, scope, p1, Input{data, len}, Input{data2, len2});
    }

    SmartPtr<IApdu> NewReadBinaryApdu(u8 sfiMode, u16 offset, u16 le, u8 sfi) override {
        return make_unique<ReadBinaryApdu>(sfiMode, offset, le, sfi);
    }

    SmartPtr<IApdu> NewClearSecurityStatusApdu(u8 p1, const u8* data, u32 len) override {
        return make_unique<ClearSecurityStatusApdu>(p1, Input{data, len});
    }

    SmartPtr<IApdu> NewGetCardStatusApdu(u16 tag) override { return make_unique<GetCardStatusApdu>(tag); }

    SmartPtr<IApdu> NewSetCardStatusApdu(u16 tag, const u8* data, u32 len) override {
        return make_unique<SetCardStatusApdu>(tag, Input{data, len});
    }

    SmartPtr<IApdu> NewCreateEFApdu(u8 fileType, u16 fileId, u16 fileSize, u16 recordLength,
                                    SmartPtr<IAccessConditionsEF> accessConditions) override {
        return make_unique<CreateEFApdu>(fileType, fileId, fileSize, recordLength, accessConditions);
    }

    SmartPtr<IApdu> NewCreateDOApdu(u8 objectType, u16 objectId, u16 objectSize,
                                    SmartPtr<IAccessConditionsDO> accessConditions) override {
        return make_unique<CreateDOApdu>(objectType, objectId, objectSize, accessConditions);
    }

    SmartPtr<IApdu> NewCreateDFJicsapApdu(const u8* name, u32 nameLength, u16 size,
                                          SmartPtr<IAccessConditionsDF> accessConditions) override {
        return make_unique<CreateDFJicsapApdu>(Input{name, nameLength}, size, accessConditions);
    }

    SmartPtr<IApdu> NewCreateDFDrenApdu(u16 first, u16 second, const u8* name, u32 nameLen) override {
        return make_unique<CreateDFDrenApdu>(first, second, Input{name, nameLen});
    }

    SmartPtr<IApdu> NewCreatePINApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr2, const u8* pin,
                                     u32 pinLen, SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<CreatePINApdu>(KeyHeader{keyFileId, keySize, maxAttempts, 0, keyAttr2},
                                          Input{pin, pinLen}, accessConditions);
    }

    SmartPtr<IApdu> NewCreateDESKeyApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr2, u8 keyAttr1,
                                        const u8* key, u32 keyLen,
                                        SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<CreateDESKeyApdu>(KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2},
                                             Input{key, keyLen}, accessConditions);
    }

    SmartPtr<IApdu> NewCreateAESKeyApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr2, u8 keyAttr1,
                                        const u8* key, u32 keyLen,
                                        SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<CreateAESKeyApdu>(KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2},
                                             Input{key, keyLen}, accessConditions);
    }

    SmartPtr<IApdu> NewCreatePublicRSAKeyApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr1,
                                              u8 keyAttr2, const u8* exponent, u32 exponentLen,
                                              const u8* modulus, u32 modulusLen,
                                              SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<CreatePublicRSAKeyApdu>(
            KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{exponent, exponentLen},
            Input{modulus, modulusLen}, accessConditions);
    }

    SmartPtr<IApdu> NewCreatePrivateRSAKeyApdu(u8 form, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                               u8 keyAttr1, u8 keyAttr2, const u8* first, u32 firstLen,
                                               const u8* second, u32 secondLen,
                                               SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<CreatePrivateRSAKeyApdu>(
            form, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{first, firstLen},
            Input{second, secondLen}, accessConditions);
    }

    SmartPtr<IApdu> NewCreateECCCurveDataFileApdu(u8 keyType, u16 keyFileId, u16 keySize, const u8* param90,
                                                  u32 param90Len, const u8* param91, u32 param91Len,
                                                  const u8* param92, u32 param92Len, const u8* param93,
                                                  u32 param93Len, const u8* param95, u32 param95Len,
                                                  SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<CreateECCCurveDataFileApdu>(keyType, keyFileId, keySize,
                                                       CurveParameters{{param90, param90Len},
                                                                       {param91, param91Len},
                                                                       {param92, param92Len},
                                                                       {param93, param93Len},
                                                                       {param95, param95Len}},
                                                       accessConditions);
    }

    SmartPtr<IApdu> NewCreatePublicECCKeyApdu(u8 keyType, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                              u8 keyAttr1, u8 keyAttr2, const u8* point, u32 pointLen,
                                              u8 curveReference, u16 curveFileId,
                                              SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<CreatePublicECCKeyApdu>(
            keyType, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{point, pointLen},
            CurveFile{curveReference, curveFileId}, accessConditions);
    }

    SmartPtr<IApdu> NewCreatePrivateECCKeyApdu(u8 keyType, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                               u8 keyAttr1, u8 keyAttr2, const u8* privateKey,
                                               u32 privateKeyLen, u8 curveReference, u16 curveFileId,
                                               SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<CreatePrivateECCKeyApdu>(
            keyType, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2},
            Input{privateKey, privateKeyLen}, CurveFile{curveReference, curveFileId}, accessConditions);
    }

    SmartPtr<IApdu> NewChangePINApdu(u8 keyId, u8 scope, const u8* pin, u32 pinLen) override {
        return make_unique<ChangePINApdu>(keyId, scope, Input{pin, pinLen});
    }

    SmartPtr<IApdu> NewChangeDESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) override {
        return make_unique<ChangeDESKeyApdu>(keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewChangeAESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) override {
        return make_unique<ChangeAESKeyApdu>(keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewChangePublicRSAKeyApdu(u8 keyId, u8 scope, const u8* exponent, u32 exponentLen,
                                              const u8* modulus, u32 modulusLen) override {
        return make_unique<ChangePublicRSAKeyApdu>(keyId, scope, Input{exponent, exponentLen},
                                                   Input{modulus, modulusLen});
    }

    SmartPtr<IApdu> NewChangePrivateRSAKeyApdu(u8 form, u8 keyId, u8 scope, const u8* first, u32 firstLen,
                                               const u8* second, u32 secondLen) override {
        return make_unique<ChangePrivateRSAKeyApdu>(form, keyId, scope, Input{first, firstLen},
                                                    Input{second, secondLen});
    }

    SmartPtr<IApdu> NewChangeECCCurveDataFileApdu(u8 keyType, u16 keyId, const u8* param90, u32 param90Len,
                                                  const u8* param91, u32 param91Len, const u8* param92,
                                                  u32 param92Len, const u8* param93, u32 param93Len,
                                                  const u8* param95, u32 param95Len) override {
        return make_unique<ChangeECCCurveDataFileApdu>(keyType, keyId,
                                                       CurveParameters{{param90, param90Len},
                                                                       {param91, param91Len},
                                                                       {param92, param92Len},
                                                                       {param93, param93Len},
                                                                       {param95, param95Len}});
    }

    SmartPtr<IApdu> NewChangePublicECCKeyApdu(u8 keyType, u8 keyId, const u8* point, u32 pointLen,
                                              u8 curveReference, u16 curveFileId) override {
        return make_unique<ChangePublicECCKeyApdu>(keyType, keyId, Input{point, pointLen},
                                                   CurveFile{curveReference, curveFileId});
    }

    SmartPtr<IApdu> NewChangePrivateECCKeyApdu(u8 keyType, u8 keyId, const u8* privateKey, u32 privateKeyLen,
                                               u8 curveReference, u16 curveFileId) override {
        return make_unique<ChangePrivateECCKeyApdu>(keyType, keyId, Input{privateKey, privateKeyLen},
                                                    CurveFile{curveReference, curveFileId});
    }

    SmartPtr<IApdu> NewUnlockAndChangePINApdu(u8 keyId, u8 scope, const u8* pin, u32 pinLen) override {
        return make_unique<UnlockAndChangePINApdu>(keyId, scope, Input{pin, pinLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangeDESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) override {
        return make_unique<UnlockAndChangeDESKeyApdu>(keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangeAESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) override {
        return make_unique<UnlockAndChangeAESKeyApdu>(keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangePublicRSAKeyApdu(u8 keyId, u8 scope, const u8* exponent,
                                                       u32 exponentLen, const u8* modulus,
                                                       u32 modulusLen) override {
        return make_unique<UnlockAndChangePublicRSAKeyApdu>(keyId, scope, Input{exponent, exponentLen},
                                                            Input{modulus, modulusLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangePrivateRSAKeyApdu(u8 form, u8 keyId, u8 scope, const u8* first,
                                                        u32 firstLen, const u8* second,
                                                        u32 secondLen) override {
        return make_unique<UnlockAndChangePrivateRSAKeyApdu>(form, keyId, scope, Input{first, firstLen},
                                                             Input{second, secondLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangeECCCurveDataFileApdu(u8 keyType, u16 keyId, const u8* param90,
                                                           u32 param90Len, const u8* param91, u32 param91Len,
                                                           const u8* param92, u32 param92Len,
                                                           const u8* param93, u32 param93Len,
                                                           const u8* param95, u32 param95Len) override {
        return make_unique<UnlockAndChangeECCCurveDataFileApdu>(keyType, keyId,
                                                                CurveParameters{{param90, param90Len},
                                                                                {param91, param91Len},
                                                                                {param92, param92Len},
                                                                                {param93, param93Len},
                                                                                {param95, param95Len}});
    }

    SmartPtr<IApdu> NewUnlockAndChangePublicECCKeyApdu(u8 keyType, u8 keyId, const u8* point, u32 pointLen,
                                                       u8 curveReference, u16 curveFileId) override {
        return make_unique<UnlockAndChangePublicECCKeyApdu>(keyType, keyId, Input{point, pointLen},
                                                            CurveFile{curveReference, curveFileId});
    }

    SmartPtr<IApdu> NewUnlockAndChangePrivateECCKeyApdu(u8 keyType, u8 keyId, const u8* privateKey,
                                                        u32 privateKeyLen, u8 curveReference,
                                                        u16 curveFileId) override {
        return make_unique<UnlockAndChangePrivateECCKeyApdu>(keyType, keyId, Input{privateKey, privateKeyLen},
                                                             CurveFile{curveReference, curveFileId});
    }

    SmartPtr<IApdu> NewUnlockKeyApdu(u8 keyId, u8 scope) override {
        return make_unique<UnlockKeyApdu>(keyId, scope);
    }

    SmartPtr<IApdu> NewUnlockAndInvalidateKeyApdu(u8 keyId, u8 scope) override {
        return make_unique<UnlockAndInvalidateKeyApdu>(keyId, scope);
    }

    SmartPtr<IApdu> NewVerifyApdu(u8 keyId, u8 scope, u8 p1Nibble, const u8* data, u32 len) override {
        return make_unique<VerifyApdu>(keyId, scope, p1Nibble, Input{data, len});
    }

    SmartPtr<IApdu> NewExternalAuthApdu(u8 keyId, u8 scope, u8 p1, const u8* data, u32 len, const u8* data2,
                                        u32 len2) override {
        return make_unique<ExternalAuthApdu>(keyId, scope, p1, Input{data, len}, Input{data2, len2});
    }

    SmartPtr<IApdu> NewExternalAuthWithLongFIDAndVerTicketApdu(u8 p1, u8 keyRef, u16 keyFileId,
                                                               const u8* data, u32 len) override {
        return make_unique<ExternalAuthWithLongFIDAndVerTicketApdu>(p1, keyRef, keyFileId, Input{data, len});
    }

    SmartPtr<IApdu> NewExternalAuthWithVerTicketApdu(u8 p1, u8 keyId, u8 scope, u8 withData2, const u8* data,
                                                     u32 len, const u8* data2, u32 len2) override {
        return make_unique<ExternalAuthWithVerTicketApdu>(p1, keyId, scope, withData2, Input{data, len},
                                                          Input{data2, len2});
    }

    SmartPtr<IApdu> NewGetSessionKeyApdu(const u8* data, u32 len) override {
        return make_unique<GetSessionKeyApdu>(Input{data, len});
    }

    SmartPtr<IApdu> NewWriteBinaryApdu(u8 sfiMode, u16 offset, const u8* data, u32 len, u8 sfi) override {
        return make_unique<WriteBinaryApdu>(sfiMode, offset, Input{data, len}, sfi);
    }

    SmartPtr<IApdu> NewUpdateBinaryApdu(u8 sfiMode, u16 offset, const u8* data, u32 len, u8 sfi) override {
        return make_unique<UpdateBinaryApdu>(sfiMode, offset, Input{data, len}, sfi);
    }

    SmartPtr<IApdu> NewActivateFileApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return make_unique<ActivateFileApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewDeactivateFileApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return make_unique<DeactivateFileApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewTerminateFileApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return make_unique<TerminateFileApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewDeleteFileApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return make_unique<DeleteFileApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewEraseCardApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return make_unique<EraseCardApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewGenKeyPairApdu(u8 keyId, u16 keyFileId, u16 publicKeyFileId) override {
        return make_unique<GenKeyPairApdu>(keyId, keyFileId, publicKeyFileId);
    }

    SmartPtr<IApdu> NewGenKeyPairJicsapApdu(const u8* data, u32 len, u32 le) override {
        return make_unique<GenKeyPairJicsapApdu>(Input{data, len}, le);
    }

    SmartPtr<IApdu> NewRsaApdu(u8 p1, const u8* data, u32 len) override {
        return make_unique<RsaApdu>(p1, Input{data, len});
    }

    SmartPtr<IApdu> NewRsaWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId, u8 authKeyReference,
                                       u8 p1, const u8* verificationData, u32 verificationLength, u8 innerP1,
                                       u8 innerP2, u16 targetFileId, const u8* data,
                                       u32 dataLength) override {
        return make_unique<RsaWithPathApdu>(Envelope{{path, pathLength},
                                                     targetFileId,
                                                     authKeyFileId,
                                                     authKeyReference,
                                                     p1,
                                                     {verificationData, verificationLength}},
                                            innerP1, innerP2, Input{data, dataLength});
    }

    SmartPtr<IApdu> NewRsaWithPathApdu2(const u8* path, u32 pathLength, u16 authKeyFileId,
                                        u8 authKeyReference, u8 p1, const u8* verificationData,
                                        u32 verificationLength, u8 innerP1, u8 innerP2, u16 targetFileId,
                                        const u8* data, u32 dataLength, const u8* signature,
                                        u32 signatureLength) override {
        return make_unique<RsaWithPathApdu2>(Envelope{{path, pathLength},
                                                      targetFileId,
                                                      authKeyFileId,
                                                      authKeyReference,
                                                      p1,
                                                      {verificationData, verificationLength}},
                                             innerP1, innerP2, Input{data, dataLength},
                                             Input{signature, signatureLength});
    }

    SmartPtr<IApdu> NewVAndEComputeDigitalSignatureApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                        u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                        const u8* verificationData, u32 verificationLength,
                                                        const u8* data, u32 dataLength) override {
        return make_unique<VAndEComputeDigitalSignatureApdu>(Envelope{{path, pathLength},
                                                                      targetFileId,
                                                                      authKeyFileId,
                                                                      authKeyReference,
                                                                      p1,
                                                                      {verificationData, verificationLength}},
                                                             Input{data, dataLength});
    }

    SmartPtr<IApdu> NewVAndEVerifyDigitalSignatureApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                       u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                       const u8* verificationData, u32 verificationLength,
                                                       const u8* data, u32 dataLength, const u8* signature,
                                                       u32 signatureLength) override {
        return make_unique<VAndEVerifyDigitalSignatureApdu>(Envelope{{path, pathLength},
                                                                     targetFileId,
                                                                     authKeyFileId,
                                                                     authKeyReference,
                                                                     p1,
                                                                     {verificationData, verificationLength}},
                                                            Input{data, dataLength},
                                                            Input{signature, signatureLength});
    }

    SmartPtr<IApdu> NewGetRsaKeyDataApdu(u8 keyId) override { return make_unique<GetRsaKeyDataApdu>(keyId); }

    SmartPtr<IApdu> NewECCApdu(u8 p1, const u8* data, u32 len) override {
        return make_unique<ECCApdu>(p1, Input{data, len});
    }

    SmartPtr<IApdu> NewGetECCKeyDataApdu(u8 keyId) override { return make_unique<GetECCKeyDataApdu>(keyId); }

    SmartPtr<IApdu> NewDesApdu(u8 operation, u8 option, const u8* data, u32 len) override {
        return make_unique<DesApdu>(operation, option, Input{data, len});
    }

    SmartPtr<IApdu> NewAesApdu(u8 operation, u8 option, const u8* data, u32 len) override {
        return make_unique<AesApdu>(operation, option, Input{data, len});
    }

    SmartPtr<IApdu> NewManageFileAttribApdu(SmartPtr<IAccessConditionsEF> accessConditions) override {
        return make_unique<ManageFileAttribApdu>(accessConditions);
    }

    SmartPtr<IApdu> NewManageDOAttribApdu(SmartPtr<IAccessConditionsDO> accessConditions) override {
        return make_unique<ManageDOAttribApdu>(accessConditions);
    }

    SmartPtr<IApdu> NewManageDirAttribApdu(SmartPtr<IAccessConditionsDF> accessConditions) override {
        return make_unique<ManageDirAttribApdu>(accessConditions);
    }

    SmartPtr<IApdu> NewManageKeyAttribApdu(SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<ManageKeyAttribApdu>(accessConditions);
    }

    SmartPtr<IApdu> NewManageSecurityEnvApdu(u8 p1, u8 p2, const u8* data, u32 len) override {
        return make_unique<ManageSecurityEnvApdu>(p1, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewReadRecordApdu(u8 sfi, u8 mode, u8 record, u16 le) override {
        return make_unique<ReadRecordApdu>(sfi, mode, record, le);
    }

    SmartPtr<IApdu> NewWriteRecordApdu(u8 sfi, const u8* data, u32 len) override {
        return make_unique<WriteRecordApdu>(sfi, Input{data, len});
    }

    SmartPtr<IApdu> NewUpdateRecordApdu(u8 sfi, u8 mode, u8 record, const u8* data, u32 len) override {
        return make_unique<UpdateRecordApdu>(sfi, mode, record, Input{data, len});
    }

    SmartPtr<IApdu> NewAppendRecordApdu(u8 sfi, const u8* data, u32 len) override {
        return make_unique<AppendRecordApdu>(sfi, Input{data, len});
    }

    SmartPtr<IApdu> NewEraseRecordApdu(u8 sfi, u8 mode, u8 record) override {
        return make_unique<EraseRecordApdu>(sfi, mode, record);
    }

    SmartPtr<IApdu> NewGetDataApdu(u16 tag) override { return make_unique<GetDataApdu>(tag); }

    SmartPtr<IApdu> NewPutDataApdu(u16 tag, const u8* data, u32 len) override {
        return make_unique<PutDataApdu>(tag, Input{data, len});
    }

    SmartPtr<IApdu> NewComputeDigitalSignatureApdu(const u8* data, u32 len) override {
        return make_unique<ComputeDigitalSignatureApdu>(Input{data, len});
    }

    SmartPtr<IApdu> NewVerifyDigitalSignatureApdu(const u8* data, u32 dataLen, const u8* signature,
                                                  u32 signatureLen) override {
        return make_unique<VerifyDigitalSignatureApdu>(Input{data, dataLen}, Input{signature, signatureLen});
    }

    SmartPtr<IApdu> NewVerifyCertificateApdu(const u8* body, u32 bodyLen, const u8* signature,
                                             u32 signatureLen) override {
        return make_unique<VerifyCertificateApdu>(Input{body, bodyLen}, Input{signature, signatureLen});
    }

    SmartPtr<IApdu> NewHashApdu(u8 cla, u8 p2, const u8* data, u32 len) override {
        return make_unique<HashApdu>(cla, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewHashWithAlgorithmApdu(u8 algorithm, u8 chain, u8 p2, const u8* data,
                                             u32 len) override {
        return make_unique<HashWithAlgorithmApdu>(algorithm, chain, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewGetAuthKeyFileIDApdu(u8 p1, const u8* data, u32 len) override {
        return make_unique<GetAuthKeyFileIDApdu>(p1, Input{data, len});
    }

    SmartPtr<IApdu> NewReadBinaryWithPathApdu(u16 le, const u8* data, u32 len) override {
        return make_unique<ReadBinaryWithPathApdu>(le, Input{data, len});
    }

    SmartPtr<IApdu> NewWriteBinaryWithPathApdu(const u8* data, u32 len) override {
        return make_unique<WriteBinaryWithPathApdu>(Input{data, len});
    }

    SmartPtr<IApdu> NewUpdateBinaryWithPathApdu(u8 p2, const u8* data, u32 len) override {
        return make_unique<UpdateBinaryWithPathApdu>(p2, Input{data, len});
    }

    SmartPtr<IApdu> NewReadRecordWithPathApdu(u16 le, u8 sfi, u8 mode, u8 record, const u8* path,
                                              u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                              const u8* verificationData, u32 verificationLength,
                                              u16 targetFileId) override {
        return make_unique<ReadRecordWithPathApdu>(Envelope{{path, pathLength},
                                                            targetFileId,
                                                            authKeyFileId,
                                                            authKeyReference,
                                                            p1,
                                                            {verificationData, verificationLength}},
                                                   sfi, mode, record, le);
    }

    SmartPtr<IApdu> NewWriteRecordWithPathApdu(u8 sfi, const u8* path, u32 pathLength, u16 authKeyFileId,
                                               u8 authKeyReference, u8 p1, const u8* verificationData,
                                               u32 verificationLength, u16 targetFileId, const u8* data,
                                               u32 dataLength) override {
        return make_unique<WriteRecordWithPathApdu>(Envelope{{path, pathLength},
                                                             targetFileId,
                                                             authKeyFileId,
                                                             authKeyReference,
                                                             p1,
                                                             {verificationData, verificationLength}},
                                                    Input{data, dataLength}, sfi);
    }

    SmartPtr<IApdu> NewUpdateRecordWithPathApdu(u8 /*unused*/, u8 sfi, u8 mode, u8 record, const u8* path,
                                                u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                const u8* verificationData, u32 verificationLength,
                                                u16 targetFileId, const u8* data, u32 dataLength) override {
        return make_unique<UpdateRecordWithPathApdu>(Envelope{{path, pathLength},
                                                              targetFileId,
                                                              authKeyFileId,
                                                              authKeyReference,
                                                              p1,
                                                              {verificationData, verificationLength}},
                                                     Input{data, dataLength}, sfi, mode, record);
    }

    SmartPtr<IApdu> NewAppendRecordWithPathApdu(u8 /*unused*/, u8 sfi, const u8* path, u32 pathLength,
                                                u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                const u8* verificationData, u32 verificationLength,
                                                u16 targetFileId, const u8* data, u32 dataLength) override {
        return make_unique<AppendRecordWithPathApdu>(Envelope{{path, pathLength},
                                                              targetFileId,
                                                              authKeyFileId,
                                                              authKeyReference,
                                                              p1,
                                                              {verificationData, verificationLength}},
                                                     Input{data, dataLength}, sfi);
    }

    SmartPtr<IApdu> NewFileOperationApdu(u8 p1, u8 p2, const u8* data, u32 len) override {
        return make_unique<FileOperationApdu>(p1, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewSetKeyAttributesApdu(u8 keyId, u32 attributes) override {
        return make_unique<SetKeyAttributesApdu>(keyId, attributes);
    }

    SmartPtr<IApdu> NewGetKeyAttributesApdu() override { return make_unique<GetKeyAttributesApdu>(); }

    SmartPtr<IApdu> NewChangeMultipleKeys(const u8* refs, u32 refsLen, const u8* value,
                                          u32 valueLen) override {
        return make_unique<ChangeMultipleKeys>(Input{refs, refsLen}, Input{value, valueLen});
    }

    SmartPtr<IApdu> NewLoadEncryptedKeyApdu(u8 keyRef, u16 keyFileId, u8 p1, u8 p2, const u8* data,
                                            u32 len) override {
        return make_unique<LoadEncryptedKeyApdu>(keyRef, keyFileId, p1, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEVerifyApdu(const u8* path, u32 pathLength, u16 targetFileId, u8 keyId, u8 scope,
                                       u8 p1Nibble, const u8* data, u32 len) override {
        return make_unique<VAndEVerifyApdu>(Input{path, pathLength}, targetFileId, keyId, scope, p1Nibble,
                                            Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEClearSecurityStatusApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                    u8 authKeyReference, u8 p1, const u8* verificationData,
                                                    u32 verificationLength, u8 innerP1, const u8* data,
                                                    u32 dataLength) override {
        return make_unique<VAndEClearSecurityStatusApdu>(Envelope{{path, pathLength},
                                                                  0,
                                                                  authKeyFileId,
                                                                  authKeyReference,
                                                                  p1,
                                                                  {verificationData, verificationLength}},
                                                         innerP1, Input{data, dataLength});
    }

    SmartPtr<IApdu> NewVAndECreateEFApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                         u8 authKeyReference, u8 p1, const u8* verificationData,
                                         u32 verificationLength, u8 fileType, u16 fileId, u16 fileSize,
                                         u16 recordLength,
                                         SmartPtr<IAccessConditionsEF> accessConditions) override {
        return make_unique<VAndECreateEFApdu>(Envelope{{path, pathLength},
                                                       0,
                                                       authKeyFileId,
                                                       authKeyReference,
                                                       p1,
                                                       {verificationData, verificationLength}},
                                              fileType, fileId, fileSize, recordLength, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreateDFApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                         u8 authKeyReference, u8 p1, const u8* verificationData,
                                         u32 verificationLength, const u8* name, u32 nameLength, u16 size,
                                         SmartPtr<IAccessConditionsDF> accessConditions) override {
        return make_unique<VAndECreateDFApdu>(Envelope{{path, pathLength},
                                                       0,
                                                       authKeyFileId,
                                                       authKeyReference,
                                                       p1,
                                                       {verificationData, verificationLength}},
                                              Input{name, nameLength}, size, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreateDOApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                         u8 authKeyReference, u8 p1, const u8* verificationData,
                                         u32 verificationLength, u8 objectType, u16 objectId, u16 objectSize,
                                         SmartPtr<IAccessConditionsDO> accessConditions) override {
        return make_unique<VAndECreateDOApdu>(Envelope{{path, pathLength},
                                                       0,
                                                       authKeyFileId,
                                                       authKeyReference,
                                                       p1,
                                                       {verificationData, verificationLength}},
                                              objectType, objectId, objectSize, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreatePINApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                          u8 authKeyReference, u8 p1, const u8* verificationData,
                                          u32 verificationLength, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                          u8 keyAttr2, const u8* pin, u32 pinLen,
                                          SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<VAndECreatePINApdu>(Envelope{{path, pathLength},
                                                        0,
                                                        authKeyFileId,
                                                        authKeyReference,
                                                        p1,
                                                        {verificationData, verificationLength}},
                                               KeyHeader{keyFileId, keySize, maxAttempts, 0, keyAttr2},
                                               Input{pin, pinLen}, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreateDESKeyApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                             u8 authKeyReference, u8 p1, const u8* verificationData,
                                             u32 verificationLength, u16 keyFileId, u16 keySize,
                                             u8 maxAttempts, u8 keyAttr2, u8 keyAttr1, const u8* key,
                                             u32 keyLen,
                                             SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<VAndECreateDESKeyApdu>(
            Envelope{{path, pathLength},
                     0,
                     authKeyFileId,
                     authKeyReference,
                     p1,
                     {verificationData, verificationLength}},
            KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{key, keyLen},
            accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreatePublicRSAKeyApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                   u8 authKeyReference, u8 p1, const u8* verificationData,
                                                   u32 verificationLength, u16 keyFileId, u16 keySize,
                                                   u8 maxAttempts, u8 keyAttr1, u8 keyAttr2,
                                                   const u8* exponent, u32 exponentLen, const u8* modulus,
                                                   u32 modulusLen,
                                                   SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<VAndECreatePublicRSAKeyApdu>(
            Envelope{{path, pathLength},
                     0,
                     authKeyFileId,
                     authKeyReference,
                     p1,
                     {verificationData, verificationLength}},
            KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{exponent, exponentLen},
            Input{modulus, modulusLen}, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreatePrivateRSAKeyApdu(
        const u8* path, u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, u8 form, u16 keyFileId, u16 keySize,
        u8 maxAttempts, u8 keyAttr1, u8 keyAttr2, const u8* first, u32 firstLen, const u8* second,
        u32 secondLen, SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<VAndECreatePrivateRSAKeyApdu>(
            Envelope{{path, pathLength},
                     0,
                     authKeyFileId,
                     authKeyReference,
                     p1,
                     {verificationData, verificationLength}},
            form, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{first, firstLen},
            Input{second, secondLen}, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreatePrivateRSAKey2Apdu(
        const u8* path, u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, u8 /*unused*/, u16 keyFileId, u16 keySize,
        u8 maxAttempts, u8 keyAttr1, u8 keyAttr2, const u8* publicExponent, u32 publicExponentLength,
        const u8* modulus, u32 modulusLength, const u8* privateExponent, u32 privateExponentLength,
        SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<VAndECreatePrivateRSAKey2Apdu>(
            Envelope{{path, pathLength},
                     0,
                     authKeyFileId,
                     authKeyReference,
                     p1,
                     {verificationData, verificationLength}},
            KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2},
            Input{publicExponent, publicExponentLength}, Input{modulus, modulusLength},
            Input{privateExponent, privateExponentLength}, accessConditions);
    }

    SmartPtr<IApdu> NewVAndEManageFileAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                 u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                 const u8* verificationData, u32 verificationLength,
                                                 SmartPtr<IAccessConditionsEF> accessConditions) override {
        return make_unique<VAndEManageFileAttribApdu>(Envelope{{path, pathLength},
                                                               targetFileId,
                                                               authKeyFileId,
                                                               authKeyReference,
                                                               p1,
                                                               {verificationData, verificationLength}},
                                                      accessConditions);
    }

    SmartPtr<IApdu> NewVAndEManageDOAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                               u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                               const u8* verificationData, u32 verificationLength,
                                               SmartPtr<IAccessConditionsDO> accessConditions) override {
        return make_unique<VAndEManageDOAttribApdu>(Envelope{{path, pathLength},
                                                             targetFileId,
                                                             authKeyFileId,
                                                             authKeyReference,
                                                             p1,
                                                             {verificationData, verificationLength}},
                                                    accessConditions);
    }

    SmartPtr<IApdu> NewVAndEManageDirAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                const u8* verificationData, u32 verificationLength,
                                                SmartPtr<IAccessConditionsDF> accessConditions) override {
        return make_unique<VAndEManageDirAttribApdu>(Envelope{{path, pathLength},
                                                              targetFileId,
                                                              authKeyFileId,
                                                              authKeyReference,
                                                              p1,
                                                              {verificationData, verificationLength}},
                                                     accessConditions);
    }

    SmartPtr<IApdu> NewVAndEManageKeyAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                const u8* verificationData, u32 verificationLength,
                                                SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<VAndEManageKeyAttribApdu>(Envelope{{path, pathLength},
                                                              targetFileId,
                                                              authKeyFileId,
                                                              authKeyReference,
                                                              p1,
                                                              {verificationData, verificationLength}},
                                                     accessConditions);
    }

    SmartPtr<IApdu> NewVAndEActivateFileApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                             u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                             const u8* verificationData, u32 verificationLength, u16 fid,
                                             u8 innerP1, const u8* data, u32 len) override {
        return make_unique<VAndEActivateFileApdu>(Envelope{{path, pathLength},
                                                           targetFileId,
                                                           authKeyFileId,
                                                           authKeyReference,
                                                           p1,
                                                           {verificationData, verificationLength}},
                                                  fid, innerP1, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEDeleteFileApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                           u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                           const u8* verificationData, u32 verificationLength, u16 fid,
                                           u8 innerP1, const u8* data, u32 len) override {
        return make_unique<VAndEDeleteFileApdu>(Envelope{{path, pathLength},
                                                         targetFileId,
                                                         authKeyFileId,
                                                         authKeyReference,
                                                         p1,
                                                         {verificationData, verificationLength}},
                                                fid, innerP1, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEGenKeyPairApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                           u8 authKeyReference, u8 p1, const u8* verificationData,
                                           u32 verificationLength, u8 keyId, u16 keyFileId,
                                           u16 publicKeyFileId) override {
        return make_unique<VAndEGenKeyPairApdu>(Envelope{{path, pathLength},
                                                         0,
                                                         authKeyFileId,
                                                         authKeyReference,
                                                         p1,
                                                         {verificationData, verificationLength}},
                                                keyId, keyFileId, publicKeyFileId);
    }

    SmartPtr<IApdu> NewVAndEChangePINApdu(const u8* path, u32 pathLength, u16 targetFileId, u16 authKeyFileId,
                                          u8 authKeyReference, u8 p1, const u8* verificationData,
                                          u32 verificationLength, u8 keyId, u8 scope, const u8* pin,
                                          u32 pinLen) override {
        return make_unique<VAndEChangePINApdu>(Envelope{{path, pathLength},
                                                        targetFileId,
                                                        authKeyFileId,
                                                        authKeyReference,
                                                        p1,
                                                        {verificationData, verificationLength}},
                                               keyId, scope, Input{pin, pinLen});
    }

    SmartPtr<IApdu> NewVAndEChangeDESKeyApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                             u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                             const u8* verificationData, u32 verificationLength, u8 keyId,
                                             u8 scope, const u8* key, u32 keyLen) override {
        return make_unique<VAndEChangeDESKeyApdu>(Envelope{{path, pathLength},
                                                           targetFileId,
                                                           authKeyFileId,
                                                           authKeyReference,
                                                           p1,
                                                           {verificationData, verificationLength}},
                                                  keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewVAndEPutDataApdu(const u8* path, u32 pathLength, u16 targetFileId, u16 authKeyFileId,
                                        u8 authKeyReference, u8 p1, const u8* verificationData,
                                        u32 verificationLength, u16 tag, const u8* data, u32 len) override {
        return make_unique<VAndEPutDataApdu>(Envelope{{path, pathLength},
                                                      targetFileId,
                                                      authKeyFileId,
                                                      authKeyReference,
                                                      p1,
                                                      {verificationData, verificationLength}},
                                             tag, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEGetDataApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                        u8 authKeyReference, u8 p1, const u8* verificationData,
                                        u32 verificationLength, u16 tag) override {
        return make_unique<VAndEGetDataApdu>(Envelope{{path, pathLength},
                                                      0,
                                                      authKeyFileId,
                                                      authKeyReference,
                                                      p1,
                                                      {verificationData, verificationLength}},
                                             tag);
    }

    SmartPtr<IApdu> NewVAndERsaGetKeyDataApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                              u8 authKeyReference, u8 p1, const u8* verificationData,
                                              u32 verificationLength, u8 keyId, u16 targetFileId) override {
        return make_unique<VAndERsaGetKeyDataApdu>(Envelope{{path, pathLength},
                                                            targetFileId,
                                                            authKeyFileId,
                                                            authKeyReference,
                                                            p1,
                                                            {verificationData, verificationLength}},
                                                   keyId);
    }

    SmartPtr<IApdu> NewVAndEFileOperationApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                              u8 authKeyReference, u8 p1, const u8* verificationData,
                                              u32 verificationLength, u8 innerP1, u8 innerP2, const u8* data,
                                              u32 len) override {
        return make_unique<VAndEFileOperationApdu>(Envelope{{path, pathLength},
                                                            0,
                                                            authKeyFileId,
                                                            authKeyReference,
                                                            p1,
                                                            {verificationData, verificationLength}},
                                                   innerP1, innerP2, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEGetKeyAttributesApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                 u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                 const u8* verificationData,
                                                 u32 verificationLength) override {
        return make_unique<VAndEGetKeyAttributesApdu>(Envelope{{path, pathLength},
                                                               targetFileId,
                                                               authKeyFileId,
                                                               authKeyReference,
                                                               p1,
                                                               {verificationData, verificationLength}});
    }

    SmartPtr<IApdu> NewVAndESetKeyAttributesApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                 u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                 const u8* verificationData, u32 verificationLength, u8 keyId,
                                                 u32 attributes) override {
        return make_unique<VAndESetKeyAttributesApdu>(Envelope{{path, pathLength},
                                                               targetFileId,
                                                               authKeyFileId,
                                                               authKeyReference,
                                                               p1,
                                                               {verificationData, verificationLength}},
                                                      keyId, attributes);
    }

    SmartPtr<IApdu> NewVAndEGetAuthKeyFileIDApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                 u8 authKeyReference, u8 p1, const u8* verificationData,
                                                 u32 verificationLength, u8 innerP1, const u8* data,
                                                 u32 len) override {
        return make_unique<VAndEGetAuthKeyFileIDApdu>(Envelope{{path, pathLength},
                                                               0,
                                                               authKeyFileId,
                                                               authKeyReference,
                                                               p1,
                                                               {verificationData, verificationLength}},
                                                      innerP1, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEHashWithAlgorithmApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                  u8 authKeyReference, u8 p1, const u8* verificationData,
                                                  u32 verificationLength, u8 algorithm, u8 chain, u8 innerP2,
                                                  const u8* data, u32 len) override {
        return make_unique<VAndEHashWithAlgorithmApdu>(Envelope{{path, pathLength},
                                                                0,
                                                                authKeyFileId,
                                                                authKeyReference,
                                                                p1,
                                                                {verificationData, verificationLength}},
                                                       algorithm, chain, innerP2, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEUnlockAndInvalidateKeyApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                       u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                       const u8* verificationData, u32 verificationLength,
                                                       u8 keyId, u8 scope) override {
        return make_unique<VAndEUnlockAndInvalidateKeyApdu>(Envelope{{path, pathLength},
                                                                     targetFileId,
                                                                     authKeyFileId,
                                                                     authKeyReference,
                                                                     p1,
                                                                     {verificationData, verificationLength}},
                                                            keyId, scope);
    }

    SmartPtr<IApdu> NewVAndEReadBinaryWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                   u8 authKeyReference, u8 p1, const u8* verificationData,
                                                   u32 verificationLength, u16 le, const u8* data,
                                                   u32 len) override {
        return make_unique<VAndEReadBinaryWithPathApdu>(Envelope{{path, pathLength},
                                                                 0,
                                                                 authKeyFileId,
                                                                 authKeyReference,
                                                                 p1,
                                                                 {verificationData, verificationLength}},
                                                        le, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEWriteBinaryWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                    u8 authKeyReference, u8 p1, const u8* verificationData,
                                                    u32 verificationLength, const u8* data,
                                                    u32 len) override {
        return make_unique<VAndEWriteBinaryWithPathApdu>(Envelope{{path, pathLength},
                                                                  0,
                                                                  authKeyFileId,
                                                                  authKeyReference,
                                                                  p1,
                                                                  {verificationData, verificationLength}},
                                                         Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEUpdateBinaryWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                     u8 authKeyReference, u8 p1, const u8* verificationData,
                                                     u32 verificationLength, u8 innerP2, const u8* data,
                                                     u32 len) override {
        return make_unique<VAndEUpdateBinaryWithPathApdu>(Envelope{{path, pathLength},
                                                                   0,
                                                                   authKeyFileId,
                                                                   authKeyReference,
                                                                   p1,
                                                                   {verificationData, verificationLength}},
                                                          innerP2, Input{data, len});
    }

    SmartPtr<IApdu> NewDummyApdu() override { return make_unique<DummyApdu>(); }

    SmartPtr<IApdu> NewCreateBiometricKeyApdu(u16 fileId, u8 maxAttempts, u8 keyAttr2, const u8* name,
                                              u32 nameLen, const u8* privateData, u32 privateLen,
                                              const u8* publicData, u32 publicLen,
                                              SmartPtr<IAccessConditionsKey> accessConditions) override {
        return make_unique<CreateBiometricKeyApdu>(
            KeyHeader{fileId, 0, maxAttempts, 0, keyAttr2},
            Fingerprint{{name, nameLen}, {privateData, privateLen}, {publicData, publicLen}},
            accessConditions);
    }

    SmartPtr<IApdu> NewChangeBiometricKeyApdu(u8 keyNumber, u8 finger, const u8* deviceName,
                                              u32 deviceNameLength, const u8* privateTemplate,
                                              u32 privateLength, const u8* publicTemplate,
                                              u32 publicLength) override {
        return make_unique<ChangeBiometricKeyApdu>(keyNumber, finger,
                                                   Fingerprint{{deviceName, deviceNameLength},
                                                               {privateTemplate, privateLength},
                                                               {publicTemplate, publicLength}});
    }

    SmartPtr<IApdu> NewDeleteBiometricFingerApdu(u8 keyNumber, u8 finger, const u8* deviceName,
                                                 u32 deviceNameLength) override {
        return make_unique<DeleteBiometricFingerApdu>(keyNumber, finger, Input{deviceName, deviceNameLength});
    }

    SmartPtr<IApdu> NewGetBiometricKeyDataApdu(u8 keyId, u8 finger) override {
        return make_unique<GetBiometricKeyDataApdu>(keyId, finger);
    }

    SmartPtr<IApdu> NewVerifyWithTicketApdu(u8 method, u8 keyNumber, u8 referenceByte, u16 keyFileId,
                                            u8 p1Nibble, const u8* verificationData, u32 verificationLength,
                                            const u8* modulus, u32 modulusLength, const u8* exponent,
                                            u32 exponentLength) override {
        return make_unique<VerifyWithTicketApdu>(
            method, keyNumber, referenceByte, keyFileId, p1Nibble,
            Input{verificationData, verificationLength},
            TicketKey{{modulus, modulusLength}, {exponent, exponentLength}});
    }

    SmartPtr<IApdu> NewChangeBiometricWithTicketApdu(u8 keyNumber, u8 finger, const u8* deviceName,
                                                     u32 deviceNameLength, const u8* privateTemplate,
                                                     u32 privateLength, const u8* publicTemplate,
                                                     u32 publicLength, const u8* modulus, u32 modulusLength,
                                                     const u8* exponent, u32 exponentLength) override {
        return make_unique<ChangeBiometricWithTicketApdu>(
            keyNumber, finger,
            Fingerprint{{deviceName, deviceNameLength},
                        {privateTemplate, privateLength},
                        {publicTemplate, publicLength}},
            TicketKey{{modulus, modulusLength}, {exponent, exponentLength}});
    }

    SmartPtr<IApdu> NewChangePinWithTicketApdu(u8 keyNumber, const u8* pin, u32 pinLength, const u8* modulus,
                                               u32 modulusLength, const u8* exponent,
                                               u32 exponentLength) override {
        return make_unique<ChangePinWithTicketApdu>(
            keyNumber, Input{pin, pinLength},
            TicketKey{{modulus, modulusLength}, {exponent, exponentLength}});
    }

    SmartPtr<IApdu> NewGetVerificationTicketApdu() override {
        return make_unique<GetVerificationTicketApdu>();
    }
};

// The factory outlives every static destructor that might still send a command, and leaves nothing on the
// heap when the library is unloaded.
alignas(Factory) std::byte g_factoryStorage[sizeof(Factory)];

}  // namespace
}  // namespace valcora::TirelLib

namespace valcora {

TirelLib::IFactory* GetFactory() {
    using namespace TirelLib;
    const std::lock_guard hold{g_factoryMutex};
    if (g_factory == nullptr) {
        g_factory = new (g_factoryStorage) Factory;
    }
    return g_factory;
}

}  // namespace valcora
