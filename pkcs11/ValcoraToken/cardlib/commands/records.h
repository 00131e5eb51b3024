// The TLV records in which PINs, keys, signatures and fingerprints go to the card.
#pragma once

#include <array>
#include <tuple>

#include "cardlib/commands/body.h"
#include "cardlib/commands/input.h"
#include "core/tlv/objects.h"

namespace valcora::TirelLib {

// One value. Outside its bounds the constructor throws TLVDynamicStringValue::IllegalSizeClass.
template <u8 Tag, i32 MinSize, i32 MaxSize>
class ValueRecord : public TLVDynamicStringObject {
public:
    explicit ValueRecord(ByteView value) : TLVDynamicStringObject(MinSize, MaxSize, value, Tag) {}
};

// A template of records under a tag that the caller chooses. Takes one value for each part, in writing order.
template <class... Parts>
class TemplateRecord : public TLVDataObject {
public:
    template <class... Values>
    explicit TemplateRecord(u8 tag, const Values&... values)
        : TLVDataObject(tag, ReadBy::Tag), m_parts(values...) {
        TemplateRecord::RegisterMembers();
    }

    void RegisterMembers() override {
        std::apply([this](Parts&... part) { (this->AddChild(&part, part.GetTag().Value()), ...); }, m_parts);
    }

private:
    std::tuple<Parts...> m_parts;
};

template <u8 Tag, class... Parts>
class FixedTemplateRecord : public TemplateRecord<Parts...> {
public:
    template <class... Values>
    explicit FixedTemplateRecord(const Values&... values) : TemplateRecord<Parts...>(Tag, values...) {}
};

// PINs and symmetric keys.

using TLVPINKeyData = ValueRecord<0x81, 3, 16>;
using TLVDESKeyData = ValueRecord<0x82, 8, 24>;
using TLVAESKeyData = ValueRecord<0x82, 16, 32>;

// RSA keys.

// An empty exponent goes out as three zero bytes.
class TLVPublicRSAExponentData : public ValueRecord<0x90, 1, 8> {
public:
    explicit TLVPublicRSAExponentData(ByteView value)
        : ValueRecord(value.empty() ? ByteView{kEmpty} : value) {}

private:
    static constexpr std::array<u8, 3> kEmpty{};
};

using TLVPublicRSAModulusData = ValueRecord<0x91, 0, 512>;
using TLVPrivateRSAExponentData = ValueRecord<0x92, 0, 512>;
using TLVPrivateRSAPrimesData = ValueRecord<0x93, 0, 512>;

template <class... Parts>
using RsaRecord = FixedTemplateRecord<0xC1, Parts...>;

using TLVPublicRSAKeyData = RsaRecord<TLVPublicRSAExponentData, TLVPublicRSAModulusData>;
using TLVPrivateRSAKeyData = RsaRecord<TLVPublicRSAExponentData, TLVPrivateRSAPrimesData>;
using TLVPrivateRSAKey2Data = RsaRecord<TLVPrivateRSAExponentData, TLVPrivateRSAPrimesData>;
using TLVPrivateRSAKey3Data = RsaRecord<TLVPrivateRSAExponentData, TLVPublicRSAModulusData>;
using TLVPrivateRSAKey4Data =
    RsaRecord<TLVPublicRSAExponentData, TLVPrivateRSAExponentData, TLVPublicRSAModulusData>;

// Which two values make up a private RSA key.
namespace rsa_form {
inline constexpr u8 kPublicExponentAndPrimes = 0;
inline constexpr u8 kPrivateExponentAndPrimes = 1;
}  // namespace rsa_form

// The host's RSA key, under which the card encrypts a verification ticket.
using TLVPublicRSAEncModulusData = TLVPublicRSAModulusData;
using TLVPublicRSAEncExponentData = TLVPublicRSAExponentData;

// Elliptic-curve keys. The tag of each template is the key type.

// The file that holds a key's curve.
struct CurveFile {
    u8 reference;
    u16 fileId;
};

class TLVECCCurveFIDData : public TLVFixedStringObject {
public:
    explicit TLVECCCurveFIDData(CurveFile curve) : TLVFixedStringObject(3) {
        SetTag(TLVTag{0x89});
        SetValue(ByteWriter{}.U8(curve.reference).U16(curve.fileId).View());
    }
};

using TLVPrivateECCKeyData = ValueRecord<0x96, 0, 256>;
using TLVPublicECCKeyData = ValueRecord<0x97, 0, 512>;

using TLVPrivateECCData = TemplateRecord<TLVPrivateECCKeyData, TLVECCCurveFIDData>;
using TLVPublicECCData = TemplateRecord<TLVPublicECCKeyData, TLVECCCurveFIDData>;
using TLVECCCurveData =
    TemplateRecord<ValueRecord<0x90, 0, 256>, ValueRecord<0x91, 0, 256>, ValueRecord<0x92, 0, 256>,
                   ValueRecord<0x93, 0, 512>, ValueRecord<0x95, 0, 257>>;

// A curve's parameters, named by their tags.
struct CurveParameters {
    Input param90;
    Input param91;
    Input param92;
    Input param93;
    Input param95;
};

inline SecureBytes EncodeCurve(u8 keyType, const CurveParameters& curve) {
    return EncodeRecord<TLVECCCurveData>(keyType, curve.param90.Exact(), curve.param91.Exact(),
                                         curve.param92.Exact(), curve.param93.Exact(), curve.param95.Exact());
}

// Signatures and certificates.

inline constexpr i32 kMaxSignedSize = 65'535;
inline constexpr i32 kMaxSignatureSize = 512;

using TLVDataToBeSigned = ValueRecord<0x9A, 0, kMaxSignedSize>;
using TLVSignature = ValueRecord<0x9E, 0, kMaxSignatureSize>;

// A card-verifiable certificate. An empty part is left out.
class TLVVerifyCertificateData : public TLVDataObject {
public:
    TLVVerifyCertificateData(ByteView body, ByteView signature) : TLVDataObject(0x7F21, ReadBy::Tag) {
        TLVVerifyCertificateData::RegisterMembers();
        if (!body.empty()) {
            m_body.AppendValue(body);
        }
        if (!signature.empty()) {
            m_signature.AppendValue(signature);
        }
    }

    void RegisterMembers() override {
        AddChild(&m_body, 0x5F4E);
        AddChild(&m_signature, 0x5F37);
    }

private:
    TLVDynamicStringListObject m_body{0, kMaxSignedSize};
    TLVDynamicStringListObject m_signature{0, kMaxSignatureSize};
};

// Fingerprints. The device name is that of the matcher which made the template.

inline constexpr u8 kBiometricKeyType = 0xEA;
inline constexpr i32 kMaxFingerprintSize = 10'000;

using TLVBiometricDeviceNameData = ValueRecord<0x84, 1, 32>;
using TLVBiometricPrivateData = ValueRecord<0x81, 0, kMaxFingerprintSize>;
using TLVBiometricPublicData = ValueRecord<0x82, 0, kMaxFingerprintSize>;
using TLVBiometricVerData = ValueRecord<0x81, 0, kMaxFingerprintSize>;

using TLVBiometricKeyData = FixedTemplateRecord<kBiometricKeyType, TLVBiometricDeviceNameData,
                                                TLVBiometricPrivateData, TLVBiometricPublicData>;
using TLVEmptyBiometricKeyData =
    FixedTemplateRecord<kBiometricKeyType, TLVBiometricDeviceNameData, TLVBiometricPrivateData>;

struct Fingerprint {
    Input deviceName;
    Input privateTemplate;
    Input publicTemplate;
};

inline SecureBytes EncodeFingerprint(const Fingerprint& fingerprint) {
    return EncodeRecord<TLVBiometricKeyData>(fingerprint.deviceName.Exact(),
                                             fingerprint.privateTemplate.Exact(),
                                             fingerprint.publicTemplate.Exact());
}

inline SecureBytes EncodeNoFingerprint(Input deviceName) {
    return EncodeRecord<TLVEmptyBiometricKeyData>(deviceName.Exact(), ByteView{});
}

}  // namespace valcora::TirelLib
