// Card-level operations: files, data objects, PINs, keys, fingerprints and tickets.
#pragma once

#include "valcora/file_id.h"
#include "valcora/interface_bases.h"
#include "valcora/types.h"

namespace valcora {

class IPKCSObject;

// The order of the 98 slots is a contract with the host; the number before each comment is the slot.
//
// No operation takes a lock or opens a card transaction: the caller brackets it.
//
// Naming files. A "folder" is a StringFID, an MFFID or a ShortFID. A "path" is a PathFID of a folder and a
// ShortFID; in a "named path" the folder is a StringFID. A "file" or "key" is a ShortFID. Anything else,
// and conditions that are not a builder of valcora/access_conditions.h, is ckeFunctionFailed before any
// command is sent.
//
// Errors. A refused or failed command is ckeDeviceError, a full card ckeDeviceMemory. Presenting a credential
// gives ckePinIncorrect, ckePinLocked or, for anything else, ckeFunctionFailed. Nothing is rolled back.
//
// Protected cards never see a PIN or a key value in the clear: PINs are proved by challenge, and new values
// are wrapped under the card's import key. The "wrapping key" arguments are that key's public half; other
// cards ignore them.
class ICardAPI {
public:
    static constexpr std::size_t kFingerCount = 10;
    static constexpr u32 kTicketSize = 16;
    static constexpr u32 kMaxEncryptedTicketSize = 1024;
    static constexpr u32 kMaxBiometricDataSize = 10000;

    // The try count of a key that keeps no counter, as a byte and as a 32-bit result.
    static constexpr u8 kNoCounter = 0xFF;
    static constexpr u32 kUnlimitedTries = 0xFFFFFFFF;

    // The modes of GetUserRemainingAttempts.
    static constexpr i32 kCombinedTries = 1;
    static constexpr i32 kSeparateTries = 2;

    virtual ~ICardAPI() = default;

    // 1-4. Do nothing.
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;

    // Folders and selection

    // 5. Creates the folder `name` (a StringFID) in the current folder. A size of 0 sets no quota.
    virtual void CreateDF(const IFID& name, const IDFAccessCondition& conditions, u16 size) = 0;
    // 6. Makes a folder current. Names are found from anywhere on the card.
    virtual void SelectDF(const IFID& folder) = 0;
    // 7. Selects the card application.
    virtual void SelectApplication() = 0;
    // 8. Makes the master file current.
    virtual void SelectMF() = 0;
    // 9. Puts the access rules of the folder `name` (a StringFID) and of the files in it into force.
    virtual void ActivateDF(const IFID& name) = 0;
    // 10. Throws ckeFunctionNotSupported.
    virtual void Reserved10() = 0;
    // 11. As ActivateDF, for whatever is selected.
    virtual void ActivateCurrentFile() = 0;
    // 12. Selects a folder and copies its TirelDFInfoEx. `length` always receives the record's size: a null
    // `info` asks for just that, and too little room is ckeBufferTooSmall.
    virtual void GetDFInfo(const IFID& folder, u16* length, void* info) = 0;
    // 13. Selects a file of the current folder. `hasOwnKeyFile`, unless null, tells whether one of the
    // file's rules names the guard key 0xAxxx that belongs to it.
    virtual void SelectEF(const IFID& file, bool* hasOwnKeyFile) = 0;
    // 14. As GetDFInfo, for a file of the current folder and its TirelEFInfo.
    virtual void GetEFInfo(const IFID& file, u16* length, void* info) = 0;

    // Transparent files

    // 15. Creates a transparent file. A scratch file 0xE000 that is in the way is replaced.
    virtual void CreateTransparentEF(const IFID& path, u16 size, const IEFAccessCondition& conditions) = 0;
    // 16. Reads up to `*length` bytes and stores how many there were; the end of the file is no error.
    virtual void ReadBinary(const IFID& path, u16 offset, u16* length, u8* out) = 0;
    // 17. Writes in pieces of 512 bytes; those before a failure stay written.
    virtual void WriteBinary(const IFID& path, u16 offset, u16 length, const u8* data) = 0;
    // 18. As WriteBinary, under the file's update rule. The flag is the command's P2; a single byte sets it.
    virtual void UpdateBinary(const IFID& path, u16 offset, u16 length, const u8* data, bool updateFlag) = 0;

    // Record files

    // 19. Creates a linear record file.
    virtual void CreateRecordEF(const IFID& path, u16 size, u16 recordLength,
                                const IEFAccessCondition& conditions) = 0;
    // 20. Creates a cyclic record file.
    virtual void CreateCyclicEF(const IFID& path, u16 size, u16 recordLength,
                                const IEFAccessCondition& conditions) = 0;
    // 21. Reads at most 512 bytes of one record or, with `toLast`, of the records from it on. A path whose
    // folder has no name stands for the master file, and the low byte of its file for a short file id.
    virtual void ReadRecord(const IFID& path, u8 record, bool toLast, u16* length, u8* out) = 0;
    // 22. Replaces a record of a hash file (named path) by {record, length, data}. A missing file is created.
    virtual void UpdateRecord(const IFID& path, u8 record, u16 length, const u8* data) = 0;
    // 23. Writes the next record of a linear file (named path).
    virtual void WriteRecord(const IFID& path, u16 length, const u8* data) = 0;
    // 24. Appends a record to a cyclic file (named path).
    virtual void AppendRecord(const IFID& path, u16 length, const u8* data) = 0;
    // 25. Throws ckeFunctionFailed.
    virtual void Reserved25() = 0;

    // Data objects

    // 26. Creates a file that holds data objects.
    virtual void CreateDataObject(const IFID& path, u16 size, const IDOFAccessCondition& conditions) = 0;
    // 27. Reads a data object. `where` is a StringFID, an MFFID or a PathFID of one folder; a ShortFID
    // selects nothing. `length` receives the object's size, also with ckeBufferTooSmall.
    virtual void GetData(const IFID& where, u16 tag, u16* length, u8* out) = 0;
    // 28. Writes a data object into the file at `path` or, for an empty PathFID, into what is selected.
    virtual void PutData(const IFID& path, u16 tag, u16 length, const u8* data) = 0;

    // Key creation

    // 29. Creates a PIN of 3 to 16 bytes in the master file; `conditions` may be null. Ends with the
    // wrapping key.
    virtual void CreatePIN(const IFID& key, u8 tryLimit, const u8* pin, u32 pinLength,
                           const IIEFAccessCondition* conditions, const u8* exponent, u32 exponentLength,
                           const u8* modulus, u32 modulusLength) = 0;
    // 30. Creates a challenge-response key of 8 to 24 bytes in the master file. Ends with the wrapping key.
    virtual void CreateDESKey(const IFID& key, u8 tryLimit, const u8* value, u32 valueLength,
                              const IIEFAccessCondition& conditions, const u8* exponent, u32 exponentLength,
                              const u8* modulus, u32 modulusLength) = 0;
    // 31. Creates the ticket key. The arguments are the wrapping key, whose exponent has 3 bytes.
    virtual void CreateTicketKey(const u8* exponent, const u8* modulus, u32 modulusLength) = 0;
    // 32. Has the card make the two import keys in the master file. The RSA key has at most 1280 bits.
    virtual void OpenKeyImportSession(u16 bits, const u8* exponent, u32 exponentLength) = 0;
    // 33. Stores an RSA public key (named path).
    virtual void CreateRSAPublicKey(const IFID& path, const u8* modulus, u32 modulusLength,
                                    const u8* exponent, u32 exponentLength) = 0;
    // 34. Stores an RSA private key (named path). With `primes` (p then q, together as long as the modulus)
    // the exponent is the public one; without, the private one. What cannot be wrapped is ckeKeySizeRange.
    virtual void ImportRSAPrivateKey(const IFID& path, const u8* modulus, u32 modulusLength,
                                     const u8* exponent, u32 exponentLength, const u8* primes,
                                     u32 primesLength) = 0;
    // 35. Does nothing.
    virtual void Reserved35() {}
    // 36. Generates a key pair on the card (named paths). A public file id of 0 makes no public key.
    virtual void GenerateRSAKeyPair(const IFID& publicPath, const IFID& privatePath, u16 bits,
                                    const u8* exponent, u32 exponentLength) = 0;
    // 37. Stores a DES key (named path). A card that refuses the variant in the clear gets a plain key.
    virtual void ImportDESKey(const IFID& path, const u8* value, u32 length, bool variant) = 0;
    // 38. As ImportDESKey, for an AES key.
    virtual void ImportAESKey(const IFID& path, const u8* value, u32 length, bool variant) = 0;

    // Fingerprints and tickets. Fingers count from 0.

    // 39. Creates the fingerprint key in the master file. The templates may be absent.
    virtual void CreateBiometricKey(const IFID& key, u8 tryLimit, const u8* matcherName, u32 nameLength,
                                    const u8* privateTemplate, u32 privateLength, const u8* publicTemplate,
                                    u32 publicLength, const IIEFAccessCondition& conditions) = 0;
    // 40. Deletes an enrolled finger, unblocking the fingerprint key first if need be.
    virtual void DeleteFinger(u8 finger) = 0;
    // 41. As DeleteFinger, for each of the kFingerCount flags that is set.
    virtual void DeleteFingers(const bool* fingers) = 0;
    // 42. Presents a finger. The card then holds a ticket for GetVerificationTicket.
    virtual void VerifyFingerWithTicket(u8 finger, const u8* data, u32 length) = 0;
    // 43. Reads a finger's public template, one TLV. `out` is null or holds kMaxBiometricDataSize bytes.
    virtual void GetBiometricKeyData(u8 finger, u8* out, u32* length) = 0;
    // 44. Reads the last ticket, encrypted for the host. `out` holds kMaxEncryptedTicketSize bytes.
    virtual void GetVerificationTicket(u8* out, u32* length) = 0;
    // 45. Fills kFingerCount flags.
    virtual void GetEnrolledFingers(bool* fingers) = 0;

    // 46. Deletes a file, or a folder by name with all that is in it. A PathFID has one component, or two of
    // which the first is the parent. A folder that the card protects is ckeTokenWriteProtected.
    virtual void DeleteFile(const IFID& file) = 0;

    // Key use. `outLength` is the room in `out` on entry and the result's size on return. A call that fails,
    // in whatever way, leaves it as it was given: it tells no needed size. Too little room is ckeDeviceError,
    // as the card's refusal is, and `out` may then hold the first bytes of the result.

    // 47. Reads the modulus of a public or private RSA key.
    virtual void GetRSAPublicModulus(const IFID& path, u8* out, u32* outLength) = 0;
    // 48. Reads the public exponent of a public or private RSA key.
    virtual void GetRSAPublicExponent(const IFID& path, u8* out, u32* outLength) = 0;
    // 49. Runs an RSA key (named path). Operation 0 signs with a private key and encrypts with a public one;
    // operation 1 decrypts with a private key and recovers with a public one. `mode` is the card's padding:
    // 1 adds or removes a PKCS #1 v1.5 block (type 1 for a signature, 2 for encryption), so to sign pass the
    // DER DigestInfo of the hash; 0 takes and gives whole blocks, and a restricted card refuses it, as the
    // card refuses any other mode: ckeDeviceError. `verification`, unless absent, is presented to the key's
    // guard key.
    virtual void RSAComputeWithPath(const IFID& path, u8 operation, u8 mode, const u8* input, u32 inputLength,
                                    u8* out, u32* outLength, const u8* verification,
                                    u32 verificationLength) = 0;
    // 50. Does nothing.
    virtual void Reserved50() {}
    // 51. Throws ckeFunctionNotSupported.
    virtual void Reserved51() = 0;
    // 52. Has the card check a signature (named path); a wrong one is ckeDeviceError. For a PKCS #1 v1.5
    // signature pass operation 1, mode 1 and the DigestInfo as `data`.
    virtual void RSAComputeWithPath2(const IFID& path, u8 operation, u8 mode, const u8* data, u32 dataLength,
                                     const u8* signature, u32 signatureLength) = 0;
    // 53. Runs a DES key. Mode 0 encrypts, 1 decrypts, 2 computes a MAC from a zero initial vector.
    // `chaining` is 0 for ECB and 1 for CBC, in which the first input block of modes 0 and 1 is the initial
    // vector.
    virtual void DESCompute(const IFID& path, u8 mode, u8 chaining, const u8* input, u32 inputLength, u8* out,
                            u32* outLength) = 0;
    // 54. Has a key answer a challenge. The second part may be null.
    virtual void InternalAuthenticate(const IFID& path, const u8* data, u32 dataLength, const u8* second,
                                      u32 secondLength, u8* out, u32* outLength) = 0;
    // 55. As DESCompute, for an AES key.
    virtual void AESCompute(const IFID& path, u8 mode, u8 chaining, const u8* input, u32 inputLength, u8* out,
                            u32* outLength) = 0;
    // 56. Hashes on the card and returns `*outLength`; `more` keeps the hash open for a further call.
    // `mechanism` is CKM_SHA_1, CKM_MD5, CKM_SHA256 or CKM_SHA384; any other number asks for SHA-512. `p2` is
    // 0x80 to hash the data. With 0x89 the data refers to a key: its bytes 2 and 3 are overwritten with the
    // file id of `path`. A final part without data is ckeDataLenRange.
    virtual u32 DigestOnCard(const IFID& path, u32 mechanism, bool more, u8 p2, u8* data, u32 length, u8* out,
                             u32* outLength) = 0;
    // 57. A piece of hash input that holds a copy of the bytes. The caller deletes it.
    virtual IDigestDataChunk* MakeDigestChunk(const u8* data, u32 length) = 0;
    // 58. A piece of hash input that stands for the value of a key on the card. The caller deletes it.
    virtual IDigestDataChunk* MakeObjectDigestChunk(IPKCSObject& object) = 0;
    // 59. As DigestOnCard, for one such piece, with the same mechanisms.
    virtual void DigestChunks(u32 mechanism, const IDigestDataChunk& chunk, bool more, u8* out,
                              u32* outLength) = 0;

    // 60. Selects a file of the current folder and gives its size.
    virtual u16 GetEFDataSize(const IFID& file) = 0;

    // Credentials. They live in the master file. User type 1 is the user, 0 the security officer.

    // 61. Presents a PIN. An empty one costs no try and never succeeds.
    virtual void VerifyPIN(const IFID& key, const u8* pin, u32 length) = 0;
    // 62. Verifies `key` by a ticket that the card issued for it. With `ticketKeyFirst`, a ticket-key ticket
    // of kTicketSize bytes is presented before; its refusal is ckeQenTicketInvalid.
    virtual void AuthenticateWithTicket(const IFID& key, const u8* ticket, i32 ticketLength,
                                        const u8* ticketKeyTicket, i32 ticketKeyTicketLength,
                                        bool ticketKeyFirst) = 0;
    // 63. The tries left, or kUnlimitedTries; for the user, over the credentials of the authentication mode.
    // Without `selectMF` the master file must be current.
    virtual u32 GetPINRemainingAttempts(u32 userType, bool selectMF) = 0;
    // 64. Whether the card lists the key as verified. False when it cannot be asked.
    virtual bool IsAuthKeyFile(const IFID& key) = 0;
    // 65. Has the card forget a verification. Only for the officer is a failure reported.
    virtual void ClearUserSecurityStatus(u32 userType) = 0;
    // 66. Has the card forget the verification of one key.
    virtual void ClearKeySecurityStatus(const IFID& key) = 0;
    // 67. Does nothing.
    virtual void Reserved67() {}
    // 68. Exactly `length` random bytes from the card, which offers up to 128 at a time.
    virtual void GetChallenge(u32 length, u8* out) = 0;
    // 69. Answers the last challenge for the selected key.
    virtual void ExternalAuthenticate(const u8* cryptogram, u32 length) = 0;
    // 70. Whether the key has no tries left.
    virtual bool IsPINBlocked(const IFID& key) = 0;
    // 71. Refills the try counter of a key of the current folder, so select the master file first.
    virtual void UnblockKey(const IFID& key) = 0;
    // 72. False when a rule of this master-file key forbids something for good, such as unblocking it.
    virtual bool IsEFAccessible(const IFID& key) = 0;
    // 73. Sets a PIN. With `checkPolicy` the user's and the officer's must pass the card's rules and history
    // (ckePinLenRange, ckePinInvalid). Ends with the wrapping key.
    virtual void ChangePIN(const IFID& key, const u8* pin, u32 pinLength, bool checkPolicy,
                           const u8* exponent, u32 exponentLength, const u8* modulus, u32 modulusLength) = 0;
    // 74. Sets a challenge-response key of 8 (not in secure mode), 16 or 24 bytes; else ckePinLenRange. Ends
    // with the wrapping key.
    virtual void ChangeDESKey(const IFID& key, const u8* value, u32 valueLength, const u8* exponent,
                              u32 exponentLength, const u8* modulus, u32 modulusLength) = 0;
    // 75. Limits how often a key may be unblocked.
    virtual void SetKeyAttribute8C(const IFID& key, u8 value) = 0;

    // File maintenance. Both files are in `folder`.

    // 76. Copies bytes from one file to another in a single command.
    virtual void CopyFileRange(const IFID& folder, const IFID& source, const IFID& destination,
                               u16 sourceOffset, u16 destinationOffset, u16 length) = 0;
    // 77. Sends FILE OPERATION 1, whose meaning is the card's.
    virtual void FileOperationCode1(const IFID& folder, const IFID& first, const IFID& second) = 0;
    // 78. Swaps two files in a single command.
    virtual void ExchangeFiles(const IFID& folder, const IFID& first, const IFID& second) = 0;
    // 79. Replaces the rules of a file, key or data-object file of the current folder.
    virtual void SetAccessConditions(const IFID& file, const IAccessCondition& conditions) = 0;

    // What the card offers

    // 80. Free bytes within the application's quota or, when it has none, on the card.
    virtual u32 GetFreeMemory() = 0;
    // 81. The smaller of the card's and the application's free bytes, from their 16-bit figures.
    virtual u32 GetFreeMemoryMin() = 0;
    // 82. Whether the card can match fingerprints and has that switched on.
    virtual bool IsBiometricSupported() = 0;
    // 83, 84. The smallest RSA key, in bits.
    virtual u32 GetMinRSAKeySize() = 0;
    virtual u32 GetMinRSAKeySize2() = 0;
    // 85, 86. The card's two limits on the largest RSA key, in bits; at most 2048.
    virtual u32 GetMaxRSAKeySize() = 0;
    virtual u32 GetMaxRSAKeySize2() = 0;

    // 87. The tries left of the user's PIN and fingerprint key, kNoCounter for one that is not in use: the
    // smaller in out[0] for kCombinedTries, else the two in out[0] and out[1].
    virtual void GetUserRemainingAttempts(u8* out, i32 mode) = 0;
    // 88. The officer's tries left, or kNoCounter. `viaSelect` asks as a challenge-response key needs it.
    virtual void GetSORemainingAttempts(u8* out, i32 unused, bool viaSelect) = 0;
    // 89. Creates the ticket key unless it exists, and stores its decrypted ticket of kTicketSize bytes.
    // The transport key is no longer verified afterwards.
    virtual void SetUpTicketKey(u8* ticket, u32* length) = 0;
    // 90. Whether the officer has a challenge-response key rather than a PIN.
    virtual bool IsSOChallengeResponse() = 0;
    // 91. How the user authenticates: 1 PIN, 3 fingerprint, 4 either, 5 both. 1 when the card does not say.
    virtual u8 GetAuthMode() = 0;
    // 92. The path of the card key behind a stored object. The caller deletes it. Sends nothing.
    virtual FIDInDFPathFID* GetObjectPath(IPKCSObject& object) = 0;

    // 93. True.
    virtual bool Reserved93() { return true; }
    // 94, 95. Throw ckeFunctionFailed.
    virtual void Reserved94() = 0;
    virtual void Reserved95() = 0;
    // 96. Does nothing.
    virtual void Reserved96() {}
    // 97. False.
    virtual bool Reserved97() { return false; }
};

}  // namespace valcora
