// The factory's operations for authentication, ciphers, hashes and signatures.
#pragma once

#include "cardlib/commands/auth_commands.h"
#include "cardlib/commands/cipher_commands.h"
#include "cardlib/commands/crypto_commands.h"
#include "cardlib/commands/data_commands.h"
#include "cardlib/commands/ticket_commands.h"

namespace valcora::TirelLib {

template <class Base>
class SecurityOperations : public Base {
public:
    SmartPtr<IApdu> NewGetChallengeApdu(u8 length) override {
        return std::make_unique<GetChallengeApdu>(length);
    }

    SmartPtr<IApdu> NewInternalAuthApdu(u8 keyId, u8 scope, u8 p1, const u8* data, u32 len, const u8* data2,
                                        u32 len2) override {
        return std::make_unique<InternalAuthApdu>(keyId, scope, p1, Input{data, len}, Input{data2, len2});
    }

    SmartPtr<IApdu> NewClearSecurityStatusApdu(u8 p1, const u8* data, u32 len) override {
        return std::make_unique<ClearSecurityStatusApdu>(p1, Input{data, len});
    }

    SmartPtr<IApdu> NewVerifyApdu(u8 keyId, u8 scope, u8 p1Nibble, const u8* data, u32 len) override {
        return std::make_unique<VerifyApdu>(keyId, scope, p1Nibble, Input{data, len});
    }

    SmartPtr<IApdu> NewExternalAuthApdu(u8 keyId, u8 scope, u8 p1, const u8* data, u32 len, const u8* data2,
                                        u32 len2) override {
        return std::make_unique<ExternalAuthApdu>(keyId, scope, p1, Input{data, len}, Input{data2, len2});
    }

    SmartPtr<IApdu> NewExternalAuthWithLongFIDAndVerTicketApdu(u8 p1, u8 keyRef, u16 keyFileId,
                                                               const u8* data, u32 len) override {
        return std::make_unique<ExternalAuthWithLongFIDAndVerTicketApdu>(p1, keyRef, keyFileId,
                                                                         Input{data, len});
    }

    SmartPtr<IApdu> NewExternalAuthWithVerTicketApdu(u8 p1, u8 keyId, u8 scope, u8 withData2, const u8* data,
                                                     u32 len, const u8* data2, u32 len2) override {
        return std::make_unique<ExternalAuthWithVerTicketApdu>(p1, keyId, scope, withData2, Input{data, len},
                                                               Input{data2, len2});
    }

    SmartPtr<IApdu> NewGetSessionKeyApdu(const u8* data, u32 len) override {
        return std::make_unique<GetSessionKeyApdu>(Input{data, len});
    }

    SmartPtr<IApdu> NewRsaApdu(u8 p1, const u8* data, u32 len) override {
        return std::make_unique<RsaApdu>(p1, Input{data, len});
    }

    SmartPtr<IApdu> NewECCApdu(u8 p1, const u8* data, u32 len) override {
        return std::make_unique<ECCApdu>(p1, Input{data, len});
    }

    SmartPtr<IApdu> NewDesApdu(u8 operation, u8 option, const u8* data, u32 len) override {
        return std::make_unique<DesApdu>(operation, option, Input{data, len});
    }

    SmartPtr<IApdu> NewAesApdu(u8 operation, u8 option, const u8* data, u32 len) override {
        return std::make_unique<AesApdu>(operation, option, Input{data, len});
    }

    SmartPtr<IApdu> NewManageSecurityEnvApdu(u8 p1, u8 p2, const u8* data, u32 len) override {
        return std::make_unique<ManageSecurityEnvApdu>(p1, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewComputeDigitalSignatureApdu(const u8* data, u32 len) override {
        return std::make_unique<ComputeDigitalSignatureApdu>(Input{data, len});
    }

    SmartPtr<IApdu> NewVerifyDigitalSignatureApdu(const u8* data, u32 dataLen, const u8* signature,
                                                  u32 signatureLen) override {
        return std::make_unique<VerifyDigitalSignatureApdu>(Input{data, dataLen},
                                                            Input{signature, signatureLen});
    }

    SmartPtr<IApdu> NewVerifyCertificateApdu(const u8* body, u32 bodyLen, const u8* signature,
                                             u32 signatureLen) override {
        return std::make_unique<VerifyCertificateApdu>(Input{body, bodyLen}, Input{signature, signatureLen});
    }

    SmartPtr<IApdu> NewHashApdu(u8 cla, u8 p2, const u8* data, u32 len) override {
        return std::make_unique<HashApdu>(cla, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewHashWithAlgorithmApdu(u8 algorithm, u8 chain, u8 p2, const u8* data,
                                             u32 len) override {
        return std::make_unique<HashWithAlgorithmApdu>(algorithm, chain, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewGetAuthKeyFileIDApdu(u8 p1, const u8* data, u32 len) override {
        return std::make_unique<GetAuthKeyFileIDApdu>(p1, Input{data, len});
    }

    SmartPtr<IApdu> NewDummyApdu() override { return std::make_unique<DummyApdu>(); }

    SmartPtr<IApdu> NewVerifyWithTicketApdu(u8 method, u8 keyNumber, u8 referenceByte, u16 keyFileId,
                                            u8 p1Nibble, const u8* verificationData, u32 verificationLength,
                                            const u8* modulus, u32 modulusLength, const u8* exponent,
                                            u32 exponentLength) override {
        return std::make_unique<VerifyWithTicketApdu>(
            method, keyNumber, referenceByte, keyFileId, p1Nibble,
            Input{verificationData, verificationLength},
            TicketKey{{modulus, modulusLength}, {exponent, exponentLength}});
    }

    SmartPtr<IApdu> NewGetVerificationTicketApdu() override {
        return std::make_unique<GetVerificationTicketApdu>();
    }
};

}  // namespace valcora::TirelLib
