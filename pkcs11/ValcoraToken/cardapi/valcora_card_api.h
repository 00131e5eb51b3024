// ICardAPI over one talker of the flat card interface.
#pragma once

#include <initializer_list>

#include "cardapi/capabilities.h"
#include "cardapi/card_codes.h"
#include "cardapi/card_layout.h"
#include "cardapi/credential_commands.h"
#include "cardlib/flat/result.h"
#include "core/bytes.h"
#include "valcora/card_api.h"
#include "valcora/talker.h"

namespace valcora {

namespace CryptoServices {
class CCryptoRSA;
}

class SessionKey;
struct FilePath;
struct TirelEFInfo;
struct TirelObject;
struct WrappingKey;

// Keeps no track of the card's selection and reads none of its own settings from the card: the owner writes
// the public members. It owns neither the talker nor the ticket key.
class ValcoraCardAPI final : public ICardAPI {
public:
    explicit ValcoraCardAPI(TirelTalkerHandle talker) : m_talker(talker) {}

    void Configure(u8 authMode, bool secureMode, u32 flags, CryptoServices::CCryptoRSA* ticketKey);
    [[nodiscard]] bool IsProtected() const { return UsesProtectedPath(m_secureMode != 0, m_flags); }

    // Judges m_lastResult and m_lastSW: anything but an exchanged 9000 is ckeDeviceError, or ckeDeviceMemory
    // for a full card.
    void CheckStatusWord() const;
    // Whether the last command was exchanged and got this status word.
    [[nodiscard]] bool Answered(u16 status) const;

    // Runs a step that is as good as done when its file does not exist.
    template <class Step>
    void IgnoringMissingFile(Step step) {
        try {
            step();
        } catch (const ckExcept&) {
            if (!Answered(card_status::kFileNotFound)) {
                throw;
            }
        }
    }

    // Appends the data by which the WITH PATH commands name a file, an offset in it and the bytes to write.
    static void BuildPathData(const IFID& folder, SecureBytes& out, const IFID& file, u16 offset, u16 length,
                              const u8* data);

    // Presents the installation's transport PIN, unless the card has refused it. A refusal is not reported.
    void VerifyTransportationKey();
    // Every presentation of the transport PIN comes here. The card keeps the key verified for every program
    // on the reader, so whoever presents it clears it before the card transaction ends. A refusal is
    // ckePinIncorrect or ckePinLocked, and has spent one of the key's tries.
    void PresentTransportKey();
    // Whether the card has refused the transport PIN since ForgetTransportPinRefusal: it has another one,
    // and each further presentation would spend one more of its tries.
    [[nodiscard]] bool HasRefusedTransportPin() const { return m_transportPinRefused; }
    void ForgetTransportPinRefusal() noexcept { m_transportPinRefused = false; }
    // Whether a presentation may have left the key verified: its reply may have been lost.
    [[nodiscard]] bool MayHoldTransportKey() const { return m_transportKeyPresented; }
    // Checked; the card holds the key unverified afterwards.
    void ClearTransportKeyStatus();
    // After a reset, which leaves no key verified.
    void TransportKeyDropped() noexcept { m_transportKeyPresented = false; }

    void CheckUserPinPolicy(const u8* pin, u32 length);
    void CheckSOPinPolicy(const u8* pin, u32 length);

    // Whether the card's policy asks for RSA keys by ANSI X9.31.
    bool IsKeyGenOptionSet();

    // Gives the card's symmetric import key a new value.
    void LoadWrappedKey(const SessionKey& sessionKey, const WrappingKey& wrappingKey);

    // Fills a new hash file with its empty, numbered records.
    void WriteInitialRecord(const StringFID& folder, const ShortFID& file);

    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    void Reserved4() override {}
    void CreateDF(const IFID& name, const IDFAccessCondition& conditions, u16 size) override;
    void SelectDF(const IFID& folder) override;
    void SelectApplication() override;
    void SelectMF() override;
    void ActivateDF(const IFID& name) override;
    void Reserved10() override;
    void ActivateCurrentFile() override;
    void GetDFInfo(const IFID& folder, u16* length, void* info) override;
    void SelectEF(const IFID& file, bool* hasOwnKeyFile) override;
    void GetEFInfo(const IFID& file, u16* length, void* info) override;
    void CreateTransparentEF(const IFID& path, u16 size, const IEFAccessCondition& conditions) override;
    void ReadBinary(const IFID& path, u16 offset, u16* length, u8* out) override;
    void WriteBinary(const IFID& path, u16 offset, u16 length, const u8* data) override;
    void UpdateBinary(const IFID& path, u16 offset, u16 length, const u8* data, bool updateFlag) override;
    void CreateRecordEF(const IFID& path, u16 size, u16 recordLength,
                        const IEFAccessCondition& conditions) override;
    void CreateCyclicEF(const IFID& path, u16 size, u16 recordLength,
                        const IEFAccessCondition& conditions) override;
    void ReadRecord(const IFID& path, u8 record, bool toLast, u16* length, u8* out) override;
    void UpdateRecord(const IFID& path, u8 record, u16 length, const u8* data) override;
    void WriteRecord(const IFID& path, u16 length, const u8* data) override;
    void AppendRecord(const IFID& path, u16 length, const u8* data) override;
    void Reserved25() override;
    void CreateDataObject(const IFID& path, u16 size, const IDOFAccessCondition& conditions) override;
    void GetData(const IFID& where, u16 tag, u16* length, u8* out) override;
    void PutData(const IFID& path, u16 tag, u16 length, const u8* data) override;
    void CreatePIN(const IFID& key, u8 tryLimit, const u8* pin, u32 pinLength,
                   const IIEFAccessCondition* conditions, const u8* exponent, u32 exponentLength,
                   const u8* modulus, u32 modulusLength) override;
    void CreateDESKey(const IFID& key, u8 tryLimit, const u8* value, u32 valueLength,
                      const IIEFAccessCondition& conditions, const u8* exponent, u32 exponentLength,
                      const u8* modulus, u32 modulusLength) override;
    void CreateTicketKey(const u8* exponent, const u8* modulus, u32 modulusLength) override;
    void OpenKeyImportSession(u16 bits, const u8* exponent, u32 exponentLength) override;
    void CreateRSAPublicKey(const IFID& path, const u8* modulus, u32 modulusLength, const u8* exponent,
                            u32 exponentLength) override;
    void ImportRSAPrivateKey(const IFID& path, const u8* modulus, u32 modulusLength, const u8* exponent,
                             u32 exponentLength, const u8* primes, u32 primesLength) override;
    void GenerateRSAKeyPair(const IFID& publicPath, const IFID& privatePath, u16 bits, const u8* exponent,
                            u32 exponentLength) override;
    void ImportDESKey(const IFID& path, const u8* value, u32 length, bool variant) override;
    void ImportAESKey(const IFID& path, const u8* value, u32 length, bool variant) override;
    void CreateBiometricKey(const IFID& key, u8 tryLimit, const u8* matcherName, u32 nameLength,
                            const u8* privateTemplate, u32 privateLength, const u8* publicTemplate,
                            u32 publicLength, const IIEFAccessCondition& conditions) override;
    void DeleteFinger(u8 finger) override;
    void DeleteFingers(const bool* fingers) override;
    void VerifyFingerWithTicket(u8 finger, const u8* data, u32 length) override;
    void GetBiometricKeyData(u8 finger, u8* out, u32* length) override;
    void GetVerificationTicket(u8* out, u32* length) override;
    void GetEnrolledFingers(bool* fingers) override;
    void DeleteFile(const IFID& file) override;
    void GetRSAPublicModulus(const IFID& path, u8* out, u32* outLength) override;
    void GetRSAPublicExponent(const IFID& path, u8* out, u32* outLength) override;
    void RSAComputeWithPath(const IFID& path, u8 operation, u8 mode, const u8* input, u32 inputLength,
                            u8* out, u32* outLength, const u8* verification, u32 verificationLength) override;
    void Reserved51() override;
    void RSAComputeWithPath2(const IFID& path, u8 operation, u8 mode, const u8* data, u32 dataLength,
                             const u8* signature, u32 signatureLength) override;
    void DESCompute(const IFID& path, u8 mode, u8 chaining, const u8* input, u32 inputLength, u8* out,
                    u32* outLength) override;
    void InternalAuthenticate(const IFID& path, const u8* data, u32 dataLength, const u8* second,
                              u32 secondLength, u8* out, u32* outLength) override;
    void AESCompute(const IFID& path, u8 mode, u8 chaining, const u8* input, u32 inputLength, u8* out,
                    u32* outLength) override;
    u32 DigestOnCard(const IFID& path, u32 mechanism, bool more, u8 p2, u8* data, u32 length, u8* out,
                     u32* outLength) override;
    IDigestDataChunk* MakeDigestChunk(const u8* data, u32 length) override;
    IDigestDataChunk* MakeObjectDigestChunk(IPKCSObject& object) override;
    void DigestChunks(u32 mechanism, const IDigestDataChunk& chunk, bool more, u8* out,
                      u32* outLength) override;
    u16 GetEFDataSize(const IFID& file) override;
    void VerifyPIN(const IFID& key, const u8* pin, u32 length) override;
    void AuthenticateWithTicket(const IFID& key, const u8* ticket, i32 ticketLength,
                                const u8* ticketKeyTicket, i32 ticketKeyTicketLength,
                                bool ticketKeyFirst) override;
    u32 GetPINRemainingAttempts(u32 userType, bool selectMF) override;
    bool IsAuthKeyFile(const IFID& key) override;
    // ckeDeviceError when a clear did not get through; the user's credentials are each cleared, whatever
    // becomes of the other.
    void ClearUserSecurityStatus(u32 userType) override;
    void ClearKeySecurityStatus(const IFID& key) override;
    void GetChallenge(u32 length, u8* out) override;
    void ExternalAuthenticate(const u8* cryptogram, u32 length) override;
    bool IsPINBlocked(const IFID& key) override;
    void UnblockKey(const IFID& key) override;
    bool IsEFAccessible(const IFID& key) override;
    // Whether the file `id` of the current folder is active and its rules let only keys of the master file
    // among `keys` do `accessMode` to it: one of them at least, and nobody without one. False for any other
    // rule, and where the card does not answer.
    bool IsWrittenOnlyBy(u16 id, u8 accessMode, std::initializer_list<u16> keys);
    void ChangePIN(const IFID& key, const u8* pin, u32 pinLength, bool checkPolicy, const u8* exponent,
                   u32 exponentLength, const u8* modulus, u32 modulusLength) override;
    void ChangeDESKey(const IFID& key, const u8* value, u32 valueLength, const u8* exponent,
                      u32 exponentLength, const u8* modulus, u32 modulusLength) override;
    void SetKeyAttribute8C(const IFID& key, u8 value) override;
    void CopyFileRange(const IFID& folder, const IFID& source, const IFID& destination, u16 sourceOffset,
                       u16 destinationOffset, u16 length) override;
    void FileOperationCode1(const IFID& folder, const IFID& first, const IFID& second) override;
    void ExchangeFiles(const IFID& folder, const IFID& first, const IFID& second) override;
    void SetAccessConditions(const IFID& file, const IAccessCondition& conditions) override;
    u32 GetFreeMemory() override;
    u32 GetFreeMemoryMin() override;
    bool IsBiometricSupported() override;
    u32 GetMinRSAKeySize() override;
    u32 GetMinRSAKeySize2() override;
    u32 GetMaxRSAKeySize() override;
    u32 GetMaxRSAKeySize2() override;
    void GetUserRemainingAttempts(u8* out, i32 mode) override;
    void GetSORemainingAttempts(u8* out, i32 unused, bool viaSelect) override;
    void SetUpTicketKey(u8* ticket, u32* length) override;
    bool IsSOChallengeResponse() override;
    u8 GetAuthMode() override;
    FIDInDFPathFID* GetObjectPath(IPKCSObject& object) override;
    void Reserved94() override;
    void Reserved95() override;

    TirelTalkerHandle m_talker;
    TirelResult m_lastResult{};
    u16 m_lastSW = 0;
    u8 m_authMode = auth_mode::kPin;
    u8 m_secureMode = 0;
    u32 m_flags = 0;  // The head of the card's capabilities.
    CryptoServices::CCryptoRSA* m_ticketKey = nullptr;

private:
    bool m_transportKeyPresented = false;
    bool m_transportPinRefused = false;

    enum class Cipher { Des, Aes };

    // Stores the result of a flat call that was given &m_lastSW, and judges the two.
    void Check(TirelResult result);
    CredentialAnswer Keep(CredentialAnswer answer);

    // A plain file id is one of the current folder, a key id one of the master file.
    void SelectFile(u16 file);
    void SelectKey(u16 key);
    void SelectPath(const IFID& path);
    TirelEFInfo SelectForInfo(u16 file);

    // The files of the keys in a key-number map. Leaves the judgement to the caller.
    Bytes AskForKeyFiles(ByteView keyMap);
    Bytes GetDataHere(u16 tag, u32 maxSize);
    u32 ReadMemoryFigure(u16 tag);

    void CreateRecordFile(u8 type, const IFID& path, u16 size, u16 recordLength,
                          const IEFAccessCondition& conditions);
    void ReplaceRules(u16 file, TirelObject* rules);
    void DeleteEF(u16 file);
    void DeleteDF(ByteView name);
    void RunFileOperation(const IFID& folder, u8 operation, ByteView operands);

    // False when a clear did not get through, so that the user may still be verified.
    bool ClearUserCredentials();
    CredentialAnswer Probe(u16 key);
    CredentialAnswer ProvePin(u16 key, ByteView pin);
    CredentialAnswer ProveTicket(u16 key, const u8* ticket);
    void PresentTransportPin();
    void ClearInEnvelope(u16 key);

    // Loads RSA-wrapped blocks into a key of the current folder.
    void LoadWrapped(u16 key, ByteView wrapped, u8 pinLength = 0);
    void CreatePublicKeyFile(const FilePath& key, u16 bits, ByteView exponent, ByteView modulus);
    void CreatePrivateKeyFile(const FilePath& key, u16 bits, u8 form, ByteView exponent, ByteView second);
    void ImportWrappedPrivateKey(const FilePath& key, ByteView modulus, ByteView exponent, ByteView primes);
    void ImportSecretKey(Cipher cipher, const IFID& path, ByteView value, bool variant);

    void SelectUnblockedFingerKey();
    void DeleteFingerOfSelectedKey(u8 finger);
    CredentialAnswer VerifyForTicket(u16 key, u8 finger, ByteView credential);

    void ReadRsaKeyPart(u8 part, const IFID& path, u8* out, u32* outLength);
    void RunCipher(Cipher cipher, const IFID& path, u8 mode, u8 chaining, ByteView input, u8* out,
                   u32* outLength);
    // Selects `keyFolder`, unless it is null, before each piece.
    void Digest(u32 mechanism, u8 p2, const IFID* keyFolder, ByteView data, bool more, u8* out,
                u32& outLength);
};

}  // namespace valcora
