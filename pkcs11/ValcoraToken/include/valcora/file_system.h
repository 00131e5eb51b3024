// The PKCS#11 services of a token. docs/host-contract.md tells the order of calls and of locks.
#pragma once

#include <memory>
#include <vector>

#include "valcora/errors.h"
#include "valcora/object_id.h"
#include "valcora/pkcs11_types.h"

namespace valcora {

class CHandleObject;
class ICardAPI;
class IObjectFactory;
class IPKCSObject;
class PKCSAttributeEntry;
struct ExchangeRecord;
struct PinComp;

// The first two are the PKCS#11 user types.
enum class LoginState : u32 {
    Officer = CKU_SO,
    User = CKU_USER,
    Nobody = 2,
};

// Which ids EnumerateObjects lists. Certificates of the maker's zone come with every scope, and its private
// keys with Private and All.
enum class ObjectScope : u32 {
    Private = 1,
    Public = 2,
    Sorvek = 3,
    All = 4,
};

using ObjectIdList = std::vector<std::unique_ptr<IObjectId>>;

struct CardInfo {
    u32 structVersion;  // Set by the host: 1 asks for the figures, 2 for `cardModel` too.
    u32 mfSizeFirst;    // 0xFFFF on cards too old to report it.
    u32 cardValue11C;
    u32 mfSizeSecond;
    u32 pkcsDfSizeFirst;  // 0 without a token on the card.
    u16 osVersion;
    u16 osRevision;
    char cardModel[65];
};
static_assert(offsetof(CardInfo, osVersion) == 20 && offsetof(CardInfo, cardModel) == 24);
static_assert(sizeof(CardInfo) == 92);

// Operations are called by position: add, remove, move and overload none. Each fails by throwing a ckExcept,
// and a thrown ckeOK is a success. An operation takes the locks and the card transaction that it needs,
// unless it is marked "In a bracket": then the host calls it between IToken::BeginOperation, with `verify`,
// and IToken::EndOperation. A length passed as `const u32*` is the room in the buffer before it.
//
// Until Connect has been called for the card in the reader (after GetLibToken or Invalidate), whatever goes
// to the card is ckeDeviceError, which then means "connect first", and whatever needs a ready token is
// ckeTokenNotRecognized. The token has no error for "log in first": what needs a login reaches the card with
// nobody logged in, and the card's refusal is ckeDeviceError. So the host checks IToken::GetLoginState.
class IFileSystem {
public:
    // 0. Deletes the whole token.
    virtual ~IFileSystem() = default;

    // 1. For the host's own card work, such as signing, in a bracket. The token keeps ownership.
    virtual ICardAPI* GetCardAPI() = 0;

    // Initialisation and PINs. A null PIN lets the PIN-prompt library ask for it.

    // 2. Erases the card's token with all its objects and makes a new one under the registry's policy. No
    // session may be open. `soPin` is a DES key when the policy has the officer answer challenges; `label`
    // has 32 bytes, and blanks ask for one made from the serial number. Every login ends, and the token is
    // not ready until the call succeeds. On an initialised token the officer's PIN is verified first: a
    // wrong one is ckePinIncorrect and costs an officer's try, which the officer's next good login gives
    // back; the card keeps its token. A policy that no PIN can meet is ckePinInvalid, before anything is
    // deleted.
    virtual void InitToken(const u8* soPin, u32 soPinLength, const u8* label) = 0;
    // 3. Erases the token with all its objects. ckeTokenWriteProtected when the card refuses.
    virtual void RemoveCardApplication() = 0;
    // 4. Unblocks and sets the user's PIN, or enrols fingers, as the card's state calls for. Like 5 and 6, it
    // gives ckeUserNotLoggedIn, sending nothing, unless the officer is logged in. Like SetPIN, it refuses a
    // PIN that breaks the card's policy before the card sees it, at no try and with the login kept:
    // ckePinLenRange for a length outside the policy's, ckePinInvalid for its other rules.
    virtual void InitPIN(const u8* pin, u32 pinLength) = 0;
    // 5. A non-zero `force` runs the dialogs even when nothing is blocked.
    virtual void InitPINWithMethod(const u8* pin, u32 pinLength, u8 force) = 0;
    // 6. `method` is a VerificationMethod. A non-zero `unblockOnly` runs no dialog and enrols nothing.
    virtual void InitPINWithMethodEx(const u8* pin, u32 pinLength, u8 method, u8 unblockOnly) = 0;
    virtual void Reserved7() { throw ckeFunctionNotSupported{}; }
    // 8. Changes the logged-in officer's PIN, or else the user's. A new PIN that breaks the card's rules is
    // refused before the old PIN is presented, at no try: ckePinLenRange for its length, ckePinInvalid for
    // the kinds of character, repeats and ascending runs. Then the old PIN is presented: a wrong one is
    // ckePinIncorrect and costs that PIN a try; a login stays, and its next bracket gives the try back. Only
    // once the old PIN is right is the new one held to the last PINs, which only their owner may read:
    // ckePinInvalid.
    virtual void SetPIN(const u8* oldPin, u32 oldLength, const u8* newPin, u32 newLength) = 0;
    virtual void Reserved9() { throw ckeFunctionNotSupported{}; }

    // The card in the reader.

    // 10. Recognises and reads the card. Never throws: IToken::IsTokenReady tells the outcome.
    // For the flag see EnableCachedChangeCounter.
    virtual void Connect(bool useCachedChangeCounter) = 0;
    // 11. Forgets the card with the login and all sessions and objects, and stores `version`, the host's id
    // of the card now in the reader, in the host slot. Connect follows.
    virtual void Invalidate(u32 version) = 0;
    // 12. True from Invalidate to the next Connect.
    virtual bool IsTokenInvalidated() const = 0;
    // 13. True, or ckeTokenNotPresent, or ckeTokenNotRecognized for a token that is not ready.
    virtual bool CheckTokenPresent() = 0;
    // 14. Works on a blank card too, once it is connected. Costs no PIN try. ulMinPinLen and ulMaxPinLen are
    // always 3 and 16, what the card holds, whatever the policy; ReadPinComp gives the policy's lengths.
    // It asks the slot first: where IHostSlot::IsCardPresent is false it is ckeTokenNotPresent. Where Connect
    // did not reach the card, as in a reader that the smart-card service does not know, with no service, or
    // under Wine with Wine's own winscard.dll, a slot that asks PC/SC finds no card, and this is
    // ckeTokenNotPresent; only to a slot that claims a card is it ckeDeviceError.
    virtual void GetTokenInfo(CK_TOKEN_INFO* info) = 0;
    // 15. A null list asks for the count, and the call then ends with ckeOK.
    virtual void GetMechanismList(CK_MECHANISM_TYPE* list, u32* count) = 0;
    // 16. ckeMechanismInvalid for a mechanism that this card does not offer. For the RSA mechanisms the key
    // sizes are the card's, in bits.
    virtual void GetMechanismInfo(CK_MECHANISM_TYPE mechanism, CK_MECHANISM_INFO* info) = 0;

    // Logins. A login that fails at the card leaves nobody logged in.

    // 17. Fills the request for the PIN-prompt library's qenLogin, which the host runs. `prepared` becomes
    // true.
    virtual void PrepareLogin(CK_USER_TYPE userType, const u8* pin, u32 pinLength, ExchangeRecord* request,
                              bool* prepared) = 0;
    // 18. Logs in with the PIN, or without one with what the dialog left in the request.
    virtual void LoginWithRequest(CK_USER_TYPE userType, const u8* pin, u32 pinLength,
                                  ExchangeRecord* request) = 0;
    // 19. For an officer who answers challenges the PIN is the DES key. Only the officer may pass null.
    // The user types of 17-22 are CKU_SO and CKU_USER; any other is ckeArgumentsBad.
    virtual void Login(CK_USER_TYPE userType, const u8* pin, u32 pinLength) = 0;
    // 20-22. As 17-19, but the user type that is logged in already is accepted.
    virtual void PrepareRelogin(CK_USER_TYPE userType, const u8* pin, u32 pinLength, ExchangeRecord* request,
                                bool* prepared) = 0;
    virtual void ReloginWithRequest(CK_USER_TYPE userType, const u8* pin, u32 pinLength,
                                    ExchangeRecord* request) = 0;
    virtual void Relogin(CK_USER_TYPE userType, const u8* pin, u32 pinLength) = 0;
    virtual bool Reserved23() { return true; }
    virtual void Reserved24() {}
    // 25. Logs the user in with a text from GetCachedCredentials, which is decoded in place. `method` is the
    // VerificationMethod of the login that the text came from.
    virtual void LoginWithCachedCredentials(u32 method, u8* text, u32 length) = 0;
    // 26. Deletes the private session objects and makes every session public. Succeeds with nobody logged
    // in. `heldObject` is as for IToken::CloseSession, and so are the failures that leave the login and the
    // hold as they were. Without a card it ends the hold and is ckeTokenNotPresent, the login kept.
    virtual void Logout(CHandleObject* heldObject) = 0;
    // 27. Clears what a login left verified on the card. Does nothing on a token that is not ready.
    virtual void CardLogout(LoginState previousState) = 0;

    // Objects. The key-file data is only tested for presence; the unnamed arguments are not used.
    //
    // The attributes that 28-30 need are checked before anything is written. An attribute "entry" is one
    // that FindAttribute returns, whatever its value; a "value" is an entry with at least one byte. A missing
    // entry or value, or a number (CK_ULONG) whose value is not 4 bytes, is ckeGeneralError. An RSA size that
    // is 0, above 65535 bits or not a multiple of 128 bits (of 256 on a restricted card, IsRestrictedMode),
    // and a public exponent of more than 8 bytes, are ckeKeySizeRange. A null object is ckeArgumentsBad.

    // 28. In a bracket that names no object. Stores the object and gives it its kind, id and version.
    // `kind` is a multiple of 0x10 from 0x10 to 0x700 (see object_kind), else ckeArgumentsBad. The object's
    // attributes are stored as they are, and the kinds of key need more:
    // - kPublicKey needs the values CKA_MODULUS and CKA_PUBLIC_EXPONENT, and the entry CKA_MODULUS_BITS,
    //   which the token fills from the modulus.
    // - kPrivateKey needs the values CKA_MODULUS and CKA_PRIVATE_EXPONENT, and the entry CKA_PUBLIC_EXPONENT,
    //   which the token fills from the card. With the values CKA_PRIME_1, CKA_PRIME_2 and CKA_PUBLIC_EXPONENT
    //   the card gets the primes, and their joined length is the size checked.
    // - kSecretKey needs the values CKA_VALUE and CKA_KEY_TYPE. CKK_AES takes 1 to 32 bytes (else
    //   ckeKeySizeRange) and an object that AcceptsValueLength (else ckeGeneralError); any other key type
    //   goes to the card as a DES key. CKA_EXTRACTABLE, when present and not false, sets the `variant` of
    //   ICardAPI::ImportDESKey or ImportAESKey.
    virtual void CreateObject(void*, void*, ObjectKind kind, IPKCSObject* object, const u8* keyFileData,
                              u32 keyFileDataLength) = 0;
    // 29. In a bracket that names no object. The card makes an RSA pair; the token fills CKA_MODULUS of both
    // objects and the private key's CKA_PUBLIC_EXPONENT, and stores the private key, and the public key too
    // when that is a token object. The public key needs the values CKA_MODULUS_BITS and CKA_PUBLIC_EXPONENT
    // and the entry CKA_MODULUS; the private key the entries CKA_MODULUS and CKA_PUBLIC_EXPONENT. A size
    // beyond what the card can make (ICardAPI::GetMaxRSAKeySize) is the card's refusal, ckeDeviceError.
    virtual void GenerateKeyPairObjects(void*, void*, IPKCSObject* publicKey, IPKCSObject* privateKey,
                                        const u8* keyFileData, u32 keyFileDataLength) = 0;
    // 30. In a bracket that names no object. Fills CKA_VALUE with the card's random bytes and CKA_KEY_TYPE,
    // whose entries the key needs, and stores a token object. CKM_DES_KEY_GEN, CKM_DES2_KEY_GEN and
    // CKM_DES3_KEY_GEN make CKK_DES, CKK_DES2 and CKK_DES3 keys of 8, 16 and 24 bytes; CKM_AES_KEY_GEN a
    // CKK_AES key as long as GetValueLength (1 to 32, else ckeKeySizeRange) on an object that
    // AcceptsValueLength (else ckeGeneralError); any other mechanism a CKK_AES key of 24 bytes.
    virtual void GenerateSecretKey(IPKCSObject* key, CK_MECHANISM_TYPE mechanism) = 0;
    // 31. In a bracket that names no object, after RefreshObject. The host's object stays, with `onToken`
    // cleared once the card has lost the object, as after a refresh that finds it gone. The object's file
    // tells whether the id still names the object; ckeObjectHandleInvalid, with nothing deleted, when it
    // names another. An object whose file has gone, as after its destruction by another process, is destroyed
    // once more: its id is freed, the card's counter advanced, and the answer is ckeOK. RefreshObject first
    // tells the host that it has gone.
    virtual void DestroyObject(void*, void*, IPKCSObject* object) = 0;
    // 32. Does not touch the card.
    virtual u32 GetObjectFileSize(IPKCSObject* object) = 0;
    virtual bool Reserved33() { return false; }
    // 34. In a bracket. Fills an empty object, and returns the object-change counter.
    virtual u32 LoadObject(IPKCSObject* object, ObjectKind kind, const IObjectId* id) = 0;
    // 35. In a bracket. ckeObjectHandleInvalid when the object has gone, ckeDeviceRemoved when the card has.
    // Goes by the reader's shared copy of the counter unless the bracket has read the card's, and calls an
    // object stale that was loaded by a copy.
    virtual bool IsObjectStale(IPKCSObject* object) = 0;
    // 36. In a bracket, before the object's key is used or its files are changed. Reloads a stale object, by
    // the card's counter, read once in the bracket; fails as IsObjectStale, but whether the id still names
    // the object it takes from the object's file, which it reads each time: the version at its end, and a
    // key's modulus outside the public zone. Call it with `bump` before an update: nothing else tells other
    // processes of the change.
    virtual void RefreshObject(IPKCSObject* object, bool bump) = 0;
    // 37. In a bracket. Appends the ids in use.
    virtual void EnumerateObjects(ObjectKind kind, ObjectIdList* ids, ObjectScope scope) = 0;
    virtual void Reserved38() {}
    // 39. The handles of the host's objects that stand for this card object. Takes a shared hold on the
    // object collection, so call it outside any bracket.
    virtual std::vector<u32> CollectTokenObjects(ObjectKind kind, const IObjectId* id) = 0;
    virtual bool Reserved40() { return true; }
    virtual bool Reserved41() { return true; }
    // 42. Called back by IPKCSObject::SetAttribute. Writes one value, filled up to `padLength`, into the
    // object's file or the folder's journal. `padLength` must cover the old value, or what is left of that
    // spoils the next record; the entry's reserved size always does.
    virtual void WriteObjectAttributes(IPKCSObject* object, PKCSAttributeEntry* attribute, u32 padLength,
                                       bool single, bool intoJournal) = 0;
    // 43. In a bracket. Changes the object and its file. Which attributes may change is the host's to check.
    virtual void SetAttributeValue(IPKCSObject* object, void*, const CK_ATTRIBUTE* attributes, u32 count,
                                   IObjectFactory* factory) = 0;
    // 44. In a bracket. The card's random bytes.
    virtual void GenerateRandom(u32 length, u8* out) = 0;

    // Settings and card services.

    // 45, 46. A length other than sizeof(PinComp) marks a record of an older version. Where the card keeps
    // its issuer's officer key, AdminMaxAttempts is the policy's and not that key's, which the card does not
    // tell. WritePinComp stores the record in the master file, for the next InitToken to take up: on a card
    // that is a token already it succeeds, but its rules take effect only with that initialisation, and until
    // then PINs are checked, and ReadPinComp answers, by the policy that the token was initialised with.
    virtual void WritePinComp(PinComp* policy, u32 length) = 0;
    virtual void ReadPinComp(PinComp* policy, u32 length) = 0;
    // 47
    virtual void GetCardInfo(CardInfo* info) = 0;
    // 48. The user's PIN counts as expired until it is changed.
    virtual void SetUserMustChange() = 0;
    // 49. One byte; non-zero makes every unblocked PIN count as expired.
    virtual void SetUserMustChangeAfterUnlock(const u8* value, u32 length) = 0;
    // 50, 51. How long a PIN is valid, and how long a login is; 0 is for ever. The length is 4.
    virtual void SetDeltaInDays(const u32* days, u32 length) = 0;
    virtual void SetDeltaInMinutes(const u32* minutes, u32 length) = 0;
    // 52. The verification type, then the tries left: combined with room for 2 bytes, else PIN and finger.
    // 255 stands for no counter.
    virtual void GetUserPinStatus(u8* status, const u32* length) = 0;
    // 53. Two bytes: 1 for a PIN or 2 for a challenge-response key, then the tries left.
    virtual void GetSOPinStatus(u8* status, const u32* length) = 0;
    // 54. A challenge of at most 256 bytes for the officer's key. The card transaction stays open, and keeps
    // other processes out, until ExternalAuthenticate or any other card operation of this token ends it.
    virtual void GetAdminChallenge(u8* challenge, u32 length) = 0;
    // 55. Answers that challenge. The login state does not change.
    virtual void ExternalAuthenticate(const u8* response, u32 length) = 0;
    // 56. 32 bytes, padded with blanks.
    virtual void WriteLabel(const u8* label, u32 length) = 0;
    // 57. Sets CKF_WRITE_PROTECTED until the next InitToken. The host enforces it.
    virtual void SetWriteProtected() = 0;
    // 58. In: the big-endian id of a file under the master file. Out: byte 0 is 1 or 0.
    virtual void FileExists(u8* buffer, const u32* length) = 0;
    // 59. With nobody logged in this leaves the officer verified on the card, for an erase to follow.
    virtual void VerifySOPin(const u8* pin, u32 length) = 0;
    // 60. One byte.
    virtual void GetEnrolledFingerCount(u8* count, const u32* length) = 0;
    // 61, 62. Eight bytes that the card keeps for the host and shows to the officer's dialog.
    virtual void GetCardAppValue(u8* value, u32* length) = 0;
    virtual void SetCardAppValue(const u8* value, u32 length) = 0;
    // 63, 64. One byte: the VerificationMethod to ask for on a card that allows PIN or finger.
    virtual void GetVerificationType(u8* type, const u32* length, bool skipRegistry) = 0;
    virtual void SetVerificationType(const u8* type, u32 length) = 0;
    // 65. The login's PIN and tickets as text: a secret. Needs room for 144 bytes; a longer text is
    // ckeBufferTooSmall. This and the next take no lock: do not call them during a login or logout.
    virtual void GetCachedCredentials(u8* text, u32* length) = 0;
    // 66. One byte: 1 when the user's login has timed out.
    virtual void IsPinCacheExpired(u8* expired, const u32* length) = 0;
    // 67. Sets the card's policy back to PIN only.
    virtual void ResetUserKeyTypeToPin() = 0;
    // 68, 69. As last read from the card. A restricted card withholds the weaker mechanisms.
    virtual bool IsWriteProtected() const = 0;
    virtual bool IsRestrictedMode() const = 0;
    // 70. In a bracket that has read the card's counter, that reading; else read from the card now.
    // `counter` stays as it is when that fails.
    virtual void GetObjectChangeCounter(u32* counter) = 0;
    // 71, 72. While enabled, listings and loads trust the token's own copy of the counter, and miss other
    // processes' work, unless the bracket has read the card's counter.
    virtual void EnableCachedChangeCounter() = 0;
    virtual void DisableCachedChangeCounter() = 0;
    // 73. One byte.
    virtual void IsTokenInitializedOnCard(u8* initialized, const u32* length) = 0;
    virtual void Reserved74() {}
    virtual void Reserved75() {}
    virtual void Reserved76() {}
    virtual void Reserved77() {}
    virtual void Reserved78() {}
    virtual void Reserved79() {}
    virtual void Reserved80() {}
    // 81, 82. One byte, 0 on these cards.
    virtual void QueryOptionalFeature81(u8* offered, const u32* length) = 0;
    virtual void QueryOptionalFeature82(u8* offered, const u32* length) = 0;
    virtual void Reserved83() {}
    virtual void Reserved84() {}
};

}  // namespace valcora
