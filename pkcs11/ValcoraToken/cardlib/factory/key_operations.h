// The factory's operations for creating keys and reading what is public about them.
#pragma once

#include "cardlib/commands/biometric_commands.h"
#include "cardlib/commands/create_key_commands.h"
#include "cardlib/commands/crypto_commands.h"
#include "cardlib/commands/data_commands.h"
#include "cardlib/commands/key_state_commands.h"

namespace valcora::TirelLib {

template <class Base>
class KeyOperations : public Base {
public:
    SmartPtr<IApdu> NewCreatePINApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr2, const u8* pin,
                                     u32 pinLen, SmartPtr<IAccessConditionsKey> accessConditions) override {
        return std::make_unique<CreatePINApdu>(KeyHeader{keyFileId, keySize, maxAttempts, 0, keyAttr2},
                                               Input{pin, pinLen}, accessConditions);
    }

    SmartPtr<IApdu> NewCreateDESKeyApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr2, u8 keyAttr1,
                                        const u8* key, u32 keyLen,
                                        SmartPtr<IAccessConditionsKey> accessConditions) override {
        return std::make_unique<CreateDESKeyApdu>(
            KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{key, keyLen},
            accessConditions);
    }

    SmartPtr<IApdu> NewCreateAESKeyApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr2, u8 keyAttr1,
                                        const u8* key, u32 keyLen,
                                        SmartPtr<IAccessConditionsKey> accessConditions) override {
        return std::make_unique<CreateAESKeyApdu>(
            KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{key, keyLen},
            accessConditions);
    }

    SmartPtr<IApdu> NewCreatePublicRSAKeyApdu(u16 keyFileId, u16 keySize, u8 maxAttempts, u8 keyAttr1,
                                              u8 keyAttr2, const u8* exponent, u32 exponentLen,
                                              const u8* modulus, u32 modulusLen,
                                              SmartPtr<IAccessConditionsKey> accessConditions) override {
        return std::make_unique<CreatePublicRSAKeyApdu>(
            KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{exponent, exponentLen},
            Input{modulus, modulusLen}, accessConditions);
    }

    SmartPtr<IApdu> NewCreatePrivateRSAKeyApdu(u8 form, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                               u8 keyAttr1, u8 keyAttr2, const u8* first, u32 firstLen,
                                               const u8* second, u32 secondLen,
                                               SmartPtr<IAccessConditionsKey> accessConditions) override {
        return std::make_unique<CreatePrivateRSAKeyApdu>(
            form, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{first, firstLen},
            Input{second, secondLen}, accessConditions);
    }

    SmartPtr<IApdu> NewCreateECCCurveDataFileApdu(u8 keyType, u16 keyFileId, u16 keySize, const u8* param90,
                                                  u32 param90Len, const u8* param91, u32 param91Len,
                                                  const u8* param92, u32 param92Len, const u8* param93,
                                                  u32 param93Len, const u8* param95, u32 param95Len,
                                                  SmartPtr<IAccessConditionsKey> accessConditions) override {
        return std::make_unique<CreateECCCurveDataFileApdu>(keyType, keyFileId, keySize,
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
        return std::make_unique<CreatePublicECCKeyApdu>(
            keyType, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{point, pointLen},
            CurveFile{curveReference, curveFileId}, accessConditions);
    }

    SmartPtr<IApdu> NewCreatePrivateECCKeyApdu(u8 keyType, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                               u8 keyAttr1, u8 keyAttr2, const u8* privateKey,
                                               u32 privateKeyLen, u8 curveReference, u16 curveFileId,
                                               SmartPtr<IAccessConditionsKey> accessConditions) override {
        return std::make_unique<CreatePrivateECCKeyApdu>(
            keyType, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2},
            Input{privateKey, privateKeyLen}, CurveFile{curveReference, curveFileId}, accessConditions);
    }

    SmartPtr<IApdu> NewGenKeyPairApdu(u8 keyId, u16 keyFileId, u16 publicKeyFileId) override {
        return std::make_unique<GenKeyPairApdu>(keyId, keyFileId, publicKeyFileId);
    }

    SmartPtr<IApdu> NewGenKeyPairJicsapApdu(const u8* data, u32 len, u32 le) override {
        return std::make_unique<GenKeyPairJicsapApdu>(Input{data, len}, le);
    }

    SmartPtr<IApdu> NewGetRsaKeyDataApdu(u8 keyId) override {
        return std::make_unique<GetRsaKeyDataApdu>(keyId);
    }

    SmartPtr<IApdu> NewGetECCKeyDataApdu(u8 keyId) override {
        return std::make_unique<GetECCKeyDataApdu>(keyId);
    }

    SmartPtr<IApdu> NewSetKeyAttributesApdu(u8 keyId, u32 attributes) override {
        return std::make_unique<SetKeyAttributesApdu>(keyId, attributes);
    }

    SmartPtr<IApdu> NewGetKeyAttributesApdu() override { return std::make_unique<GetKeyAttributesApdu>(); }

    SmartPtr<IApdu> NewCreateBiometricKeyApdu(u16 fileId, u8 maxAttempts, u8 keyAttr2, const u8* name,
                                              u32 nameLen, const u8* privateData, u32 privateLen,
                                              const u8* publicData, u32 publicLen,
                                              SmartPtr<IAccessConditionsKey> accessConditions) override {
        return std::make_unique<CreateBiometricKeyApdu>(
            KeyHeader{fileId, 0, maxAttempts, 0, keyAttr2},
            Fingerprint{{name, nameLen}, {privateData, privateLen}, {publicData, publicLen}},
            accessConditions);
    }

    SmartPtr<IApdu> NewGetBiometricKeyDataApdu(u8 keyId, u8 finger) override {
        return std::make_unique<GetBiometricKeyDataApdu>(keyId, finger);
    }
};

}  // namespace valcora::TirelLib
