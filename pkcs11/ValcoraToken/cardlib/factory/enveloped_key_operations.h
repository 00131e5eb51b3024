// The factory's operations for key and security commands in the verify-and-execute envelope.
#pragma once

#include "cardlib/commands/envelope_commands.h"

namespace valcora::TirelLib {

template <class Base>
class EnvelopedKeyOperations : public Base {
public:
    SmartPtr<IApdu> NewRsaWithPathApdu(const u8* path, u32 pathLength, u16 authKeyFileId, u8 authKeyReference,
                                       u8 p1, const u8* verificationData, u32 verificationLength, u8 innerP1,
                                       u8 innerP2, u16 targetFileId, const u8* data,
                                       u32 dataLength) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<RsaWithPathApdu>(envelope, innerP1, innerP2, Input{data, dataLength});
    }

    SmartPtr<IApdu> NewRsaWithPathApdu2(const u8* path, u32 pathLength, u16 authKeyFileId,
                                        u8 authKeyReference, u8 p1, const u8* verificationData,
                                        u32 verificationLength, u8 innerP1, u8 innerP2, u16 targetFileId,
                                        const u8* data, u32 dataLength, const u8* signature,
                                        u32 signatureLength) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<RsaWithPathApdu2>(envelope, innerP1, innerP2, Input{data, dataLength},
                                                  Input{signature, signatureLength});
    }

    SmartPtr<IApdu> NewVAndEComputeDigitalSignatureApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                        u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                        const u8* verificationData, u32 verificationLength,
                                                        const u8* data, u32 dataLength) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEComputeDigitalSignatureApdu>(envelope, Input{data, dataLength});
    }

    SmartPtr<IApdu> NewVAndEVerifyDigitalSignatureApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                       u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                       const u8* verificationData, u32 verificationLength,
                                                       const u8* data, u32 dataLength, const u8* signature,
                                                       u32 signatureLength) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEVerifyDigitalSignatureApdu>(envelope, Input{data, dataLength},
                                                                 Input{signature, signatureLength});
    }

    SmartPtr<IApdu> NewVAndEVerifyApdu(const u8* path, u32 pathLength, u16 targetFileId, u8 keyId, u8 scope,
                                       u8 p1Nibble, const u8* data, u32 len) override {
        return std::make_unique<VAndEVerifyApdu>(Input{path, pathLength}, targetFileId, keyId, scope,
                                                 p1Nibble, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEClearSecurityStatusApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                    u8 authKeyReference, u8 p1, const u8* verificationData,
                                                    u32 verificationLength, u8 innerP1, const u8* data,
                                                    u32 dataLength) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEClearSecurityStatusApdu>(envelope, innerP1, Input{data, dataLength});
    }

    SmartPtr<IApdu> NewVAndECreatePINApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                          u8 authKeyReference, u8 p1, const u8* verificationData,
                                          u32 verificationLength, u16 keyFileId, u16 keySize, u8 maxAttempts,
                                          u8 keyAttr2, const u8* pin, u32 pinLen,
                                          SmartPtr<IAccessConditionsKey> accessConditions) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndECreatePINApdu>(envelope,
                                                    KeyHeader{keyFileId, keySize, maxAttempts, 0, keyAttr2},
                                                    Input{pin, pinLen}, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreateDESKeyApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                             u8 authKeyReference, u8 p1, const u8* verificationData,
                                             u32 verificationLength, u16 keyFileId, u16 keySize,
                                             u8 maxAttempts, u8 keyAttr2, u8 keyAttr1, const u8* key,
                                             u32 keyLen,
                                             SmartPtr<IAccessConditionsKey> accessConditions) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndECreateDESKeyApdu>(
            envelope, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2}, Input{key, keyLen},
            accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreatePublicRSAKeyApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                   u8 authKeyReference, u8 p1, const u8* verificationData,
                                                   u32 verificationLength, u16 keyFileId, u16 keySize,
                                                   u8 maxAttempts, u8 keyAttr1, u8 keyAttr2,
                                                   const u8* exponent, u32 exponentLen, const u8* modulus,
                                                   u32 modulusLen,
                                                   SmartPtr<IAccessConditionsKey> accessConditions) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndECreatePublicRSAKeyApdu>(
            envelope, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2},
            Input{exponent, exponentLen}, Input{modulus, modulusLen}, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreatePrivateRSAKeyApdu(
        const u8* path, u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, u8 form, u16 keyFileId, u16 keySize,
        u8 maxAttempts, u8 keyAttr1, u8 keyAttr2, const u8* first, u32 firstLen, const u8* second,
        u32 secondLen, SmartPtr<IAccessConditionsKey> accessConditions) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndECreatePrivateRSAKeyApdu>(
            envelope, form, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2},
            Input{first, firstLen}, Input{second, secondLen}, accessConditions);
    }

    SmartPtr<IApdu> NewVAndECreatePrivateRSAKey2Apdu(
        const u8* path, u32 pathLength, u16 authKeyFileId, u8 authKeyReference, u8 p1,
        const u8* verificationData, u32 verificationLength, u8 /*unused*/, u16 keyFileId, u16 keySize,
        u8 maxAttempts, u8 keyAttr1, u8 keyAttr2, const u8* publicExponent, u32 publicExponentLength,
        const u8* modulus, u32 modulusLength, const u8* privateExponent, u32 privateExponentLength,
        SmartPtr<IAccessConditionsKey> accessConditions) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndECreatePrivateRSAKey2Apdu>(
            envelope, KeyHeader{keyFileId, keySize, maxAttempts, keyAttr1, keyAttr2},
            Input{publicExponent, publicExponentLength}, Input{modulus, modulusLength},
            Input{privateExponent, privateExponentLength}, accessConditions);
    }

    SmartPtr<IApdu> NewVAndEManageKeyAttribApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                const u8* verificationData, u32 verificationLength,
                                                SmartPtr<IAccessConditionsKey> accessConditions) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEManageKeyAttribApdu>(envelope, accessConditions);
    }

    SmartPtr<IApdu> NewVAndEGenKeyPairApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                           u8 authKeyReference, u8 p1, const u8* verificationData,
                                           u32 verificationLength, u8 keyId, u16 keyFileId,
                                           u16 publicKeyFileId) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEGenKeyPairApdu>(envelope, keyId, keyFileId, publicKeyFileId);
    }

    SmartPtr<IApdu> NewVAndEChangePINApdu(const u8* path, u32 pathLength, u16 targetFileId, u16 authKeyFileId,
                                          u8 authKeyReference, u8 p1, const u8* verificationData,
                                          u32 verificationLength, u8 keyId, u8 scope, const u8* pin,
                                          u32 pinLen) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEChangePINApdu>(envelope, keyId, scope, Input{pin, pinLen});
    }

    SmartPtr<IApdu> NewVAndEChangeDESKeyApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                             u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                             const u8* verificationData, u32 verificationLength, u8 keyId,
                                             u8 scope, const u8* key, u32 keyLen) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEChangeDESKeyApdu>(envelope, keyId, scope, Input{key, keyLen});
    }

    SmartPtr<IApdu> NewVAndERsaGetKeyDataApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                              u8 authKeyReference, u8 p1, const u8* verificationData,
                                              u32 verificationLength, u8 keyId, u16 targetFileId) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndERsaGetKeyDataApdu>(envelope, keyId);
    }

    SmartPtr<IApdu> NewVAndEGetKeyAttributesApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                 u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                 const u8* verificationData,
                                                 u32 verificationLength) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEGetKeyAttributesApdu>(envelope);
    }

    SmartPtr<IApdu> NewVAndESetKeyAttributesApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                 u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                 const u8* verificationData, u32 verificationLength, u8 keyId,
                                                 u32 attributes) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndESetKeyAttributesApdu>(envelope, keyId, attributes);
    }

    SmartPtr<IApdu> NewVAndEGetAuthKeyFileIDApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                 u8 authKeyReference, u8 p1, const u8* verificationData,
                                                 u32 verificationLength, u8 innerP1, const u8* data,
                                                 u32 len) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEGetAuthKeyFileIDApdu>(envelope, innerP1, Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEHashWithAlgorithmApdu(const u8* path, u32 pathLength, u16 authKeyFileId,
                                                  u8 authKeyReference, u8 p1, const u8* verificationData,
                                                  u32 verificationLength, u8 algorithm, u8 chain, u8 innerP2,
                                                  const u8* data, u32 len) override {
        const Envelope envelope(path, pathLength, Envelope::kNoTarget, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEHashWithAlgorithmApdu>(envelope, algorithm, chain, innerP2,
                                                            Input{data, len});
    }

    SmartPtr<IApdu> NewVAndEUnlockAndInvalidateKeyApdu(const u8* path, u32 pathLength, u16 targetFileId,
                                                       u16 authKeyFileId, u8 authKeyReference, u8 p1,
                                                       const u8* verificationData, u32 verificationLength,
                                                       u8 keyId, u8 scope) override {
        const Envelope envelope(path, pathLength, targetFileId, authKeyFileId, authKeyReference, p1,
                                verificationData, verificationLength);
        return std::make_unique<VAndEUnlockAndInvalidateKeyApdu>(envelope, keyId, scope);
    }
};

}  // namespace valcora::TirelLib
