// Public-key operations, hashes and signatures on the card.
#pragma once

#include "cardlib/commands/apdu.h"
#include "cardlib/commands/records.h"
#include "core/crypto/sha1.h"

namespace valcora::TirelLib {

// The RSA and the elliptic-curve commands are the same bytes.
constexpr ApduHeader KeyOperationHeader(u8 p1, u8 p2) {
    return {cla::kCard, ins::kKeyOperation, p1, p2};
}

template <CommandName Name>
class KeyOperationApdu final : public QueryApdu {
public:
    KeyOperationApdu(u8 p1, Input data) : QueryApdu{Name, KeyOperationHeader(p1, 0), data.Optional()} {}
};

template <CommandName Name>
class GetKeyDataApdu final : public QueryApdu {
public:
    explicit GetKeyDataApdu(u8 keyId) : QueryApdu{Name, KeyOperationHeader(kGetKeyData, keyId)} {}

private:
    static constexpr u8 kGetKeyData = 0x02;
};

using RsaApdu = KeyOperationApdu<"RSA Operation\r\n">;
using ECCApdu = KeyOperationApdu<"ECC Operation\r\n">;
using GetRsaKeyDataApdu = GetKeyDataApdu<"Get RSA Key Data\r\n">;
using GetECCKeyDataApdu = GetKeyDataApdu<"Get ECC Key Data\r\n">;

class GenKeyPairApdu final : public Apdu {
public:
    GenKeyPairApdu(u8 keyId, u16 keyFileId, u16 publicKeyFileId)
        : Apdu{"Generate Key Pair\r\n",
               {cla::kCard, ins::kGenerateKeyPair, 0x01, keyId},
               ByteWriter{}.U16(keyFileId).U16(publicKeyFileId).View()} {}
};

class GenKeyPairJicsapApdu final : public Apdu {
public:
    GenKeyPairJicsapApdu(Input data, u32 le)
        : Apdu{"Generate Key Pair Jicsap\n", {cla::kIso, ins::kGenerateKeyPair, 0, 0}, data.Optional()} {
        SetLe(le);
    }
};

class ManageSecurityEnvApdu final : public Apdu {
public:
    ManageSecurityEnvApdu(u8 p1, u8 p2, Input data)
        : Apdu{"Manage Security Environment\r\n",
               {cla::kIso, ins::kManageSecurityEnvironment, p1, p2},
               data.Required()} {}
};

// A message may be hashed in parts. Only the last, which has no chaining bits, brings the digest.

constexpr u16 DigestLength(u8 algorithm) {
    struct Digest {
        u8 algorithm;
        u16 length;
    };
    constexpr Digest kDigests[] = {{1, kSha1Size}, {2, 16}, {4, 32}, {5, 48}, {6, 64}};
    constexpr u16 kRoomForUnknownDigest = 200;
    for (const Digest& digest : kDigests) {
        if (digest.algorithm == algorithm) {
            return digest.length;
        }
    }
    return kRoomForUnknownDigest;
}

class HashApdu final : public Apdu {
public:
    HashApdu(u8 classByte, u8 p2, Input data)
        : Apdu{"Hash\r\n", {classByte, ins::kSecurityOperation, kHashCode, p2}, data.Required()} {
        if (classByte == cla::kIso) {
            SetLe(kSha1Size);
        }
    }

private:
    static constexpr u8 kHashCode = 0x90;
};

class HashWithAlgorithmApdu final : public Apdu {
public:
    HashWithAlgorithmApdu(u8 algorithm, u8 chain, u8 p2, Input data)
        : Apdu{"Hash With Algorithm\r\n",
               {LowByte(chain | cla::kCard), ins::kHash, algorithm, p2},
               data.Required()} {
        if (chain == 0) {
            SetLe(DigestLength(algorithm));
        }
    }
};

// The signature commands go out in the card's own class when they travel in an envelope.

constexpr ApduHeader ComputeSignatureHeader(u8 classByte) {
    return {classByte, ins::kSecurityOperation, 0x9E, 0x9A};
}

constexpr ApduHeader VerifySignatureHeader(u8 classByte) {
    return {classByte, ins::kSecurityOperation, 0x00, 0xA8};
}

inline SecureBytes EncodeSignedData(Input data, Input signature) {
    const ByteView signedBytes = data.Required();
    const ByteView signatureBytes = signature.Required();
    return ByteWriter{}
        .Append(EncodeRecord<TLVDataToBeSigned>(signedBytes))
        .Append(EncodeRecord<TLVSignature>(signatureBytes))
        .Take();
}

class ComputeDigitalSignatureApdu final : public QueryApdu {
public:
    explicit ComputeDigitalSignatureApdu(Input data)
        : QueryApdu{"Compute Digital Signature\r\n", ComputeSignatureHeader(cla::kIso), data.Required()} {}
};

class VerifyDigitalSignatureApdu final : public Apdu {
public:
    VerifyDigitalSignatureApdu(Input data, Input signature)
        : Apdu{"Verify Digital Signature\r\n", VerifySignatureHeader(cla::kIso),
               EncodeSignedData(data, signature)} {}
};

class VerifyCertificateApdu final : public Apdu {
public:
    VerifyCertificateApdu(Input body, Input signature)
        : Apdu{"Verify Certificate\r\n",
               {cla::kIso, ins::kSecurityOperation, 0x00, 0xAE},
               EncodeRecord<TLVVerifyCertificateData>(body.Optional(), signature.Optional())} {}
};

}  // namespace valcora::TirelLib
