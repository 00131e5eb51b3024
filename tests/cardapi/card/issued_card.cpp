/*
 * Issues a simulated card through the card API, in the order a card needs: transport key, import
 * session, PINs, activation of the master file, then the application folder and its zones. The
 * helpers below reuse the import modulus and the authentication mode settled there. Enrol and
 * SetVerified change the simulator's state directly, so they send no command and leave nothing in
 * the log.
 */
#include "tests/cardapi/card/issued_card.h"

#include "cardapi/data_objects.h"
#include "cardapi/key_wrapping.h"

namespace valcora::test {

IssuedCard::IssuedCard(sim::Profile profile, u8 authMode)
    : ConnectedCard(sim::Card{{.profile = profile, .readyMadeRsaKeys = true}}) {
    api.Configure(authMode, ReadRawRsaDisabledFlag(api), CardCapabilities::Read(api).Head().value_or(0),
                  nullptr);
    api.VerifyTransportationKey();
    // The session has to be open before the first CreatePin, which passes importModulus on. On an
    // unprotected card the modulus stays empty and its length is 0.
    if (api.IsProtected()) {
        api.OpenKeyImportSession(kImportKeyBits, kImportExponent.data(), 3);
        importModulus = ReadImportModulus(api);
    }

    CreatePin(kOfficer, kOfficerSecret, KeyAccess::OfficerKey);
    CreatePin(kUserPin, kUserSecret, KeyAccess::UserPin);
    if (profile == sim::Profile::Biometric) {
        const ByteView matcher = ViewOf(card_key::kFingerMatcher);
        api.CreateBiometricKey(kFingers, kTryLimit, matcher.data(), LengthOf(matcher), nullptr, 0, nullptr, 0,
                               ValcoraIEFAccessCondition{KeyAccess::FingerKey, authMode});
    }
    // Activation works on the current file, so the master file must be selected first.
    api.SelectMF();
    api.ActivateCurrentFile();
    Verify(kOfficer, kOfficerSecret);
    Verify(kUserPin, kUserSecret);

    const StringFID application{"QENPKCS"};
    api.CreateDF(application, ValcoraDFAccessCondition{DFAccess::Application, authMode}, 0);
    const std::pair<const char*, DFAccess> zones[] = {{"PUBLIC", DFAccess::PublicZone},
                                                      {"PRIVATE", DFAccess::PrivateZone},
                                                      {"SORVEK", DFAccess::SorvekZone}};
    for (const auto& [name, access] : zones) {
        // Selecting the application in each round puts every zone directly under it, whatever the
        // round before left selected.
        api.SelectDF(application);
        api.CreateDF(StringFID{name}, ValcoraDFAccessCondition{access, authMode}, 0);
        api.ActivateDF(StringFID{name});
    }
    api.ActivateDF(application);
}

void IssuedCard::CreatePin(const IFID& key, std::string_view pin, KeyAccess access, u32 options) {
    const ValcoraIEFAccessCondition conditions{access, api.m_authMode, options};
    api.CreatePIN(key, kTryLimit, ViewOf(pin).data(), LengthOf(ViewOf(pin)), &conditions,
                  kImportExponent.data(), 3, importModulus.data(), LengthOf(importModulus));
}

void IssuedCard::Verify(const IFID& key, std::string_view pin) {
    api.VerifyPIN(key, ViewOf(pin).data(), LengthOf(ViewOf(pin)));
}

void IssuedCard::ChangePin(const IFID& key, std::string_view pin, bool checkPolicy) {
    api.ChangePIN(key, ViewOf(pin).data(), LengthOf(ViewOf(pin)), checkPolicy, kImportExponent.data(), 3,
                  importModulus.data(), LengthOf(importModulus));
}

void IssuedCard::CreateFile(const IFID& path, u16 size) {
    api.CreateTransparentEF(path, size, ValcoraEFAccessCondition{EFAccess::Free, api.m_authMode});
}

// The API keeps a pointer to the member, so hostKey must stay in place for as long as tickets are
// used.
void IssuedCard::MakeHostKey() {
    hostKey.GenerateKeyPair(1024);
    api.m_ticketKey = &hostKey;
}

void IssuedCard::Enrol(u8 finger, ByteView sample) {
    // The finger key must exist, which the constructor sees to only on the biometric profile. The
    // second value is F0 and the finger number, so F0 03 for finger 3.
    card.Find("", card_key::kFingers)->key.fingers[finger] = {Bytes(sample.begin(), sample.end()),
                                                              Bytes{0xF0, finger}};
}

// Replaces the whole list, so an empty `keys` leaves nothing verified. The entries count as keys
// of the master file, whose path is the empty name.
void IssuedCard::SetVerified(const std::vector<u16>& keys) {
    auto& verified = card.State().session.verified;
    verified.clear();
    for (const u16 key : keys) {
        verified.push_back({"", key});
    }
}

// Looks inside one command at a time: bytes split over two commands are not found, nor is anything
// logged before the last ClearLog.
bool IssuedCard::Saw(ByteView bytes) const {
    return std::ranges::any_of(card.Log(), [&](const sim::LogEntry& entry) {
        return std::search(entry.command.begin(), entry.command.end(), bytes.begin(), bytes.end()) !=
               entry.command.end();
    });
}

}  // namespace valcora::test
