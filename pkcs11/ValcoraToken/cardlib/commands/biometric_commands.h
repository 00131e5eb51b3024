// Creating a fingerprint key, and enrolling and deleting its fingers.
#pragma once

#include "cardlib/commands/chained_apdu.h"
#include "cardlib/commands/create_key_commands.h"

namespace valcora::TirelLib {

// Here alone the access rules follow the file description instead of ending it.
class CreateEmptyBiometricKeyApdu final : public CreateKeyApdu {
public:
    CreateEmptyBiometricKeyApdu(const KeyHeader& key, Input deviceName, const KeyRules& rules);
};

using OneChunkChangeBiometricKeyApdu = ChunkApdu<"Change Biometric Key\r\n">;

// Replaces the template of one finger, protected by a checksum over all of it.
class StoreFingerprintApdu : public ChainedApdu<OneChunkChangeBiometricKeyApdu> {
protected:
    StoreFingerprintApdu(std::string_view name, u8 keyNumber, u8 finger);
    void SetTemplate(ByteView record);
};

class ChangeBiometricKeyApdu final : public StoreFingerprintApdu {
public:
    ChangeBiometricKeyApdu(u8 keyNumber, u8 finger, const Fingerprint& fingerprint);
};

// A template without a private part removes the finger.
class DeleteBiometricFingerApdu final : public StoreFingerprintApdu {
public:
    DeleteBiometricFingerApdu(u8 keyNumber, u8 finger, Input deviceName);
};

// Creates the empty key and, given a private template, selects the key and enrols its first finger. The reply
// is the status word of the last step; steps that the card has accepted stay done when a later one fails.
class CreateBiometricKeyApdu final : public Apdu {
public:
    CreateBiometricKeyApdu(const KeyHeader& key, const Fingerprint& fingerprint, KeyRules rules);

    // The arguments are judged here, step by step: a bad one throws InvalidParametersError.
    u32 Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) override;

private:
    KeyHeader m_key;
    SecureBytes m_deviceName;
    SecureBytes m_privateTemplate;
    SecureBytes m_publicTemplate;
    KeyRules m_rules;
};

}  // namespace valcora::TirelLib
