#include "cardlib/commands/biometric_commands.h"

#include "cardlib/commands/crc16.h"
#include "cardlib/commands/select_commands.h"

namespace valcora::TirelLib {
namespace {

constexpr u8 kChecksumTag = 0x8F;
constexpr u16 kChecksumStart = 0xFFFF;

constexpr u8 kSelectedKey = 0;
constexpr u8 kFirstFinger = 0;

}  // namespace

CreateEmptyBiometricKeyApdu::CreateEmptyBiometricKeyApdu(const KeyHeader& key, Input deviceName,
                                                         const KeyRules& rules)
    : CreateKeyApdu{"Create Empty Biometric Key\r\n", kBiometricKeyType, key, EncodeNoFingerprint(deviceName),
                    nullptr} {
    AddAccessConditionsKey(rules);
}

StoreFingerprintApdu::StoreFingerprintApdu(std::string_view name, u8 keyNumber, u8 finger)
    : ChainedApdu{{cla::kIso, ins::kChangeReferenceData, FingerByte(finger, kNewValueOnly),
                   CheckedKeyByte(keyNumber)},
                  name} {}

void StoreFingerprintApdu::SetTemplate(ByteView record) {
    const SecureBytes checksum =
        ShortObject(kChecksumTag, ByteWriter{}.U16(CRC16(kChecksumStart, record)).View());
    SetData(ByteWriter{}.Append(checksum).Append(record).View());
}

ChangeBiometricKeyApdu::ChangeBiometricKeyApdu(u8 keyNumber, u8 finger, const Fingerprint& fingerprint)
    : StoreFingerprintApdu{OneChunkChangeBiometricKeyApdu::kName, keyNumber, finger} {
    SetTemplate(EncodeFingerprint(fingerprint));
}

DeleteBiometricFingerApdu::DeleteBiometricFingerApdu(u8 keyNumber, u8 finger, Input deviceName)
    : StoreFingerprintApdu{"Delete Biometric Finger\r\n", keyNumber, finger} {
    SetTemplate(EncodeNoFingerprint(deviceName));
}

CreateBiometricKeyApdu::CreateBiometricKeyApdu(const KeyHeader& key, const Fingerprint& fingerprint,
                                               KeyRules rules)
    : Apdu{"Create Biometric Key\r\n", {cla::kIso, ins::kCreateFile, file_descriptor::kKeyFile, 0}},
      m_key(key),
      m_deviceName(SecureCopy(fingerprint.deviceName.Optional())),
      m_privateTemplate(SecureCopy(fingerprint.privateTemplate.Optional())),
      m_publicTemplate(SecureCopy(fingerprint.publicTemplate.Optional())),
      m_rules(std::move(rules)) {}

u32 CreateBiometricKeyApdu::Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) {
    u32 failure = 0;
    u16 statusWord = kCommandAccepted;
    const auto accepted = [&](IApdu&& step) {
        failure = step.Transmit(talker, logBuf, logLen);
        if (failure != 0) {
            return false;
        }
        statusWord = step.GetStatusWord();
        return statusWord == kCommandAccepted;
    };

    const Fingerprint fingerprint{Input{m_deviceName}, Input{m_privateTemplate}, Input{m_publicTemplate}};
    if (accepted(CreateEmptyBiometricKeyApdu{m_key, fingerprint.deviceName, m_rules}) &&
        fingerprint.privateTemplate.Given() && accepted(SelectEFApdu{m_key.keyFileId, kNoFileInformation})) {
        accepted(ChangeBiometricKeyApdu{kSelectedKey, kFirstFinger, fingerprint});
    }
    if (failure == 0) {
        SetResponse({}, statusWord);
    }
    return failure;
}

}  // namespace valcora::TirelLib
