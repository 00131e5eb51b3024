// The factory's operations for changing and unblocking keys.
#pragma once

#include "cardlib/commands/biometric_commands.h"
#include "cardlib/commands/change_key_commands.h"
#include "cardlib/commands/key_state_commands.h"
#include "cardlib/commands/ticket_commands.h"

namespace valcora::TirelLib {

template <class Base>
class KeyChangeOperations : public Base {
public:
    SmartPtr<IApdu> NewChangePINApdu(u8 keyId, u8 scope, const u8* pin, u32 pinLen) override {
        return std::make_unique<ChangePINApdu>(keyId, scope, Input{pin, pinLen});
    }

    SmartPtr<IApdu> NewChangeDESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) override {
        return std::make_unique<ChangeDESKeyApdu>(keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewChangeAESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) override {
        return std::make_unique<ChangeAESKeyApdu>(keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewChangePublicRSAKeyApdu(u8 keyId, u8 scope, const u8* exponent, u32 exponentLen,
                                              const u8* modulus, u32 modulusLen) override {
        return std::make_unique<ChangePublicRSAKeyApdu>(keyId, scope, Input{exponent, exponentLen},
                                                        Input{modulus, modulusLen});
    }

    SmartPtr<IApdu> NewChangePrivateRSAKeyApdu(u8 form, u8 keyId, u8 scope, const u8* first, u32 firstLen,
                                               const u8* second, u32 secondLen) override {
        return std::make_unique<ChangePrivateRSAKeyApdu>(form, keyId, scope, Input{first, firstLen},
                                                         Input{second, secondLen});
    }

    SmartPtr<IApdu> NewChangeECCCurveDataFileApdu(u8 keyType, u16 keyId, const u8* param90, u32 param90Len,
                                                  const u8* param91, u32 param91Len, const u8* param92,
                                                  u32 param92Len, const u8* param93, u32 param93Len,
                                                  const u8* param95, u32 param95Len) override {
        return std::make_unique<ChangeECCCurveDataFileApdu>(keyType, keyId,
                                                            CurveParameters{{param90, param90Len},
                                                                            {param91, param91Len},
                                                                            {param92, param92Len},
                                                                            {param93, param93Len},
                                                                            {param95, param95Len}});
    }

    SmartPtr<IApdu> NewChangePublicECCKeyApdu(u8 keyType, u8 keyId, const u8* point, u32 pointLen,
                                              u8 curveReference, u16 curveFileId) override {
        return std::make_unique<ChangePublicECCKeyApdu>(keyType, keyId, Input{point, pointLen},
                                                        CurveFile{curveReference, curveFileId});
    }

    SmartPtr<IApdu> NewChangePrivateECCKeyApdu(u8 keyType, u8 keyId, const u8* privateKey, u32 privateKeyLen,
                                               u8 curveReference, u16 curveFileId) override {
        return std::make_unique<ChangePrivateECCKeyApdu>(keyType, keyId, Input{privateKey, privateKeyLen},
                                                         CurveFile{curveReference, curveFileId});
    }

    SmartPtr<IApdu> NewUnlockAndChangePINApdu(u8 keyId, u8 scope, const u8* pin, u32 pinLen) override {
        return std::make_unique<UnlockAndChangePINApdu>(keyId, scope, Input{pin, pinLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangeDESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) override {
        return std::make_unique<UnlockAndChangeDESKeyApdu>(keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangeAESKeyApdu(u8 keyId, u8 scope, const u8* key, u32 keyLen) override {
        return std::make_unique<UnlockAndChangeAESKeyApdu>(keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangePublicRSAKeyApdu(u8 keyId, u8 scope, const u8* exponent,
                                                       u32 exponentLen, const u8* modulus,
                                                       u32 modulusLen) override {
        return std::make_unique<UnlockAndChangePublicRSAKeyApdu>(keyId, scope, Input{exponent, exponentLen},
                                                                 Input{modulus, modulusLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangePrivateRSAKeyApdu(u8 form, u8 keyId, u8 scope, const u8* first,
                                                        u32 firstLen, const u8* second,
                                                        u32 secondLen) override {
        return std::make_unique<UnlockAndChangePrivateRSAKeyApdu>(form, keyId, scope, Input{first, firstLen},
                                                                  Input{second, secondLen});
    }

    SmartPtr<IApdu> NewUnlockAndChangeECCCurveDataFileApdu(u8 keyType, u16 keyId, const u8* param90,
                                                           u32 param90Len, const u8* param91, u32 param91Len,
                                                           const u8* param92, u32 param92Len,
                                                           const u8* param93, u32 param93Len,
                                                           const u8* param95, u32 param95Len) override {
        return std::make_unique<UnlockAndChangeECCCurveDataFileApdu>(keyType, keyId,
                                                                     CurveParameters{{param90, param90Len},
                                                                                     {param91, param91Len},
                                                                                     {param92, param92Len},
                                                                                     {param93, param93Len},
                                                                                     {param95, param95Len}});
    }

    SmartPtr<IApdu> NewUnlockAndChangePublicECCKeyApdu(u8 keyType, u8 keyId, const u8* point, u32 pointLen,
                                                       u8 curveReference, u16 curveFileId) override {
        return std::make_unique<UnlockAndChangePublicECCKeyApdu>(keyType, keyId, Input{point, pointLen},
                                                                 CurveFile{curveReference, curveFileId});
    }

    SmartPtr<IApdu> NewUnlockAndChangePrivateECCKeyApdu(u8 keyType, u8 keyId, const u8* privateKey,
                                                        u32 privateKeyLen, u8 curveReference,
                                                        u16 curveFileId) override {
        return std::make_unique<UnlockAndChangePrivateECCKeyApdu>(
            keyType, keyId, Input{privateKey, privateKeyLen}, CurveFile{curveReference, curveFileId});
    }

    SmartPtr<IApdu> NewUnlockKeyApdu(u8 keyId, u8 scope) override {
        return std::make_unique<UnlockKeyApdu>(keyId, scope);
    }

    SmartPtr<IApdu> NewUnlockAndInvalidateKeyApdu(u8 keyId, u8 scope) override {
        return std::make_unique<UnlockAndInvalidateKeyApdu>(keyId, scope);
    }

    SmartPtr<IApdu> NewChangeMultipleKeys(const u8* refs, u32 refsLen, const u8* value,
                                          u32 valueLen) override {
        return std::make_unique<ChangeMultipleKeys>(Input{refs, refsLen}, Input{value, valueLen});
    }

    SmartPtr<IApdu> NewLoadEncryptedKeyApdu(u8 keyRef, u16 keyFileId, u8 p1, u8 p2, const u8* data,
                                            u32 len) override {
        return std::make_unique<LoadEncryptedKeyApdu>(keyRef, keyFileId, p1, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewChangeBiometricKeyApdu(u8 keyNumber, u8 finger, const u8* deviceName,
                                              u32 deviceNameLength, const u8* privateTemplate,
                                              u32 privateLength, const u8* publicTemplate,
                                              u32 publicLength) override {
        return std::make_unique<ChangeBiometricKeyApdu>(keyNumber, finger,
                                                        Fingerprint{{deviceName, deviceNameLength},
                                                                    {privateTemplate, privateLength},
                                                                    {publicTemplate, publicLength}});
    }

    SmartPtr<IApdu> NewDeleteBiometricFingerApdu(u8 keyNumber, u8 finger, const u8* deviceName,
                                                 u32 deviceNameLength) override {
        return std::make_unique<DeleteBiometricFingerApdu>(keyNumber, finger,
                                                           Input{deviceName, deviceNameLength});
    }

    SmartPtr<IApdu> NewChangeBiometricWithTicketApdu(u8 keyNumber, u8 finger, const u8* deviceName,
                                                     u32 deviceNameLength, const u8* privateTemplate,
                                                     u32 privateLength, const u8* publicTemplate,
                                                     u32 publicLength, const u8* modulus, u32 modulusLength,
                                                     const u8* exponent, u32 exponentLength) override {
        return std::make_unique<ChangeBiometricWithTicketApdu>(
            keyNumber, finger,
            Fingerprint{{deviceName, deviceNameLength},
                        {privateTemplate, privateLength},
                        {publicTemplate, publicLength}},
            TicketKey{{modulus, modulusLength}, {exponent, exponentLength}});
    }

    SmartPtr<IApdu> NewChangePinWithTicketApdu(u8 keyNumber, const u8* pin, u32 pinLength, const u8* modulus,
                                               u32 modulusLength, const u8* exponent,
                                               u32 exponentLength) override {
        return std::make_unique<ChangePinWithTicketApdu>(
            keyNumber, Input{pin, pinLength},
            TicketKey{{modulus, modulusLength}, {exponent, exponentLength}});
    }
};

}  // namespace valcora::TirelLib
