// The token of one reader. The host's two tables make it wide; each concern has source files of its own, and
// what needs no token state is in free functions beside them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "cardapi/object_location.h"
#include "cardapi/valcora_card_api.h"
#include "core/crypto/crypto_rsa.h"
#include "core/token_base.h"
#include "token/admin/init_pin_plan.h"
#include "token/auth/cached_credentials.h"
#include "token/auth/card_transaction.h"
#include "token/cache/card_mod_folder.h"
#include "token/cache/shared_memory.h"
#include "token/objects/object_file.h"
#include "token/token_record.h"
#include "valcora/dialog_records.h"

namespace valcora {

class CredentialWriter;
class ObjectCaches;
enum class LoginKind;
struct OfficerCredential;

// The longest command and reply, on every connection that the library makes to a card.
inline constexpr u32 kMaxTransmitSize = 600;

// Within a card transaction the card's counters, once read, serve until the transaction ends: no other
// process can change them meanwhile, and the token's own writes keep them true.
enum class CounterSource {
    AnyCopy,  // What this transaction read from the card, else the token's copy while the host asks for that,
              // else the reader's; the card as a last resort.
    Card,
};

// Unless said otherwise, an operation that overrides nothing runs under the token lock, and in a card
// transaction when it touches the card.
class ValcoraToken : public ITokenBaseImp {
public:
    // Touches no card.
    ValcoraToken(IHostSlot* hostSlot, const char* readerName);
    ~ValcoraToken() override;

    ICardAPI* GetCardAPI() override { return m_cardAPI.get(); }
    bool IsConnected() const override { return m_connected; }
    bool IsRestrictedMode() const override { return m_cardSecureMode; }
    void Reserved17() override {}
    void Reserved18() override {}

    [[nodiscard]] ValcoraCardAPI& Card() const { return *m_cardAPI; }
    [[nodiscard]] CFSValcoraSharedMemory& SharedMemory() const { return *m_sharedMemory; }
    [[nodiscard]] u8 AuthMode() const { return m_authMode; }
    [[nodiscard]] const CardSerial& Serial() const { return m_cardSerial; }

    // ---- Connection

    void Connect(bool useCachedChangeCounter) override;
    void Invalidate(u32 version) override;
    void MarkServiceDown() override;
    // Also ckeDeviceRemoved once the service has counted the card out of the reader since Connect: the card
    // there now may be anybody's, whatever it answers about itself.
    bool CheckTokenPresent() override;
    u64 GetCardHandle() override;
    u64 GetCardContext() override;

    // ckeTokenNotRecognized unless the reader holds a card with one of our ATRs.
    void CheckCardRecognized();

    // The transport key opens what the card gives it for the rest of this card transaction, whose end clears
    // it: the card keeps it verified for every program on the reader, and its PIN is the installation's, so
    // no program may find it verified by another one. Every presentation of the transport PIN by the token
    // comes here. Never fails: a wrong transport PIN shows when a command that needs it is refused. A card
    // that has refused it is not given it again until the next Connect, since each refusal costs a try.
    void PresentTransportKey();
    // Whether the card has refused the transport PIN since Connect: it has another one.
    [[nodiscard]] bool HasRefusedTransportPin() const { return Card().HasRefusedTransportPin(); }

    // Hands the token's settings to the card API, with a ticket key pair that is made when there is none.
    void ConfigureCardAPI();

    // ---- Token information and mechanisms

    void ReadTokenInfo(TokenInfoRecord* record) override;
    void WriteTokenInfo(const TokenInfoRecord* record) override;
    void ReadLabelFile(u8* label) override;
    void WriteLabelFile(const u8* label, u16 length) override;
    void GetMechanismList(CK_MECHANISM_TYPE* list, u32* count) override;
    void GetMechanismInfo(CK_MECHANISM_TYPE mechanism, CK_MECHANISM_INFO* info) override;
    u32 ReadMaxAttributeUpdateSize() override;

    // By the flags on the card.
    bool IsTokenInitialized();

    // ---- Change counters. Each access selects their folder, and makes it when a finished token lacks it.

    u32 ReadObjectChangeCounter(CounterSource source);
    void WriteObjectChangeCounter(u32 value);
    // Always the card's: it decides whether a kept PIN may be presented, and what a change advances.
    u8 ReadPinChangeCounter();
    void WritePinChangeCounter(u8 value);
    // What a login that begins now keeps to know its counter folder by: the PIN-change counter and the card
    // id. Makes the folder as the counters' readers do.
    void NoteFolderOfLogin();

    // Ends every login on the card but this token's own.
    void AdvancePinChangeCounter();

    // Makes the folder inside the current one, and brings the copies into line with it.
    void CreateCardModFolder(CardCounters counters);

    // For a card that is being wiped: every shared slot, and every copy of a counter.
    void InvalidateSharedCopies();

    // ---- Transactions and re-verification

    void BeginTokenTransaction(bool verify, bool checkExpiry) override;
    void EndTokenTransaction(bool clearSecurity) override;
    void EndTokenTransactionNoClear() override;
    void ClearCachedCredentials() noexcept override { m_cachedCredentials.Clear(); }
    void CardLogout(LoginState previousState) override;
    bool IsPinExpired() override;

    // What ClearOrResetCard is to leave unverified.
    struct KeysToClear {
        bool user = false;  // The PIN, the finger, or both, as the user's authentication mode has it.
        bool finger = false;
        bool officer = false;
        bool transport = false;
    };
    // In a transaction: the card holds none of these keys verified afterwards, for any process on the reader.
    // Every path that clears a key comes here.
    void ClearOrResetCard(KeysToClear keys) noexcept;
    // After an InitToken or an erase that failed before its own clear, in a transaction of its own: the
    // officer whom a host verified for the call (VerifySOPin) is not left verified for every program on the
    // reader. An officer who answers challenges and is logged in stays verified, as the card keeps him.
    void ClearOfficerAfterFailedCall() noexcept;

    // Verifies the logged-in user in a transaction that was begun without. The caller clears afterwards,
    // also when this fails.
    void VerifyPINAfterSMCheck();
    [[nodiscard]] bool IsVerifiedInTransaction() const { return m_verifiedInTransaction; }
    [[nodiscard]] bool HasLoginTimedOut() const;

    // Withdraws the order to change the PIN, on the card and for this login.
    void ClearMustChange();

    // ---- Dialogs

    // Fills in the PC/SC handles, the label and the reader.
    void DescribeToken(ExchangeRecord& record);
    void DescribeToken(qenData& record);

    // Fills in the public key for tickets; ckeGeneralError when the token has none.
    void ExportTicketKey(ExchangeRecord& record);
    void ExportTicketKey(qenData& record);

    // The biometric library matches and enrols through this token's connection, taking a transaction of its
    // own on it, and the card keeps what it verified for every connection until a bracket clears it. Its
    // calls are therefore made where this token holds the card: within HoldingCard, whose one transaction
    // the brackets of the steps nest in, or within a bracket.
    void HoldingCard(const std::function<void()>& steps);
    void LendCardToBiometricLibrary(const std::function<void()>& call);

    // The ticket in the first `length` bytes of a record's field. Anything but a ticket is ckeGeneralError,
    // and a message of the wrong size also drops the kept tickets.
    SecureBytes DecryptTicket(ByteView field, u32 length);

    // ---- Logins

    void Login(CK_USER_TYPE userType, const u8* pin, u32 pinLength) override;
    void Relogin(CK_USER_TYPE userType, const u8* pin, u32 pinLength) override;
    void PrepareLogin(CK_USER_TYPE userType, const u8* pin, u32 pinLength, ExchangeRecord* request,
                      bool* prepared) override;
    void PrepareRelogin(CK_USER_TYPE userType, const u8* pin, u32 pinLength, ExchangeRecord* request,
                        bool* prepared) override;
    void LoginWithRequest(CK_USER_TYPE userType, const u8* pin, u32 pinLength,
                          ExchangeRecord* request) override;
    void ReloginWithRequest(CK_USER_TYPE userType, const u8* pin, u32 pinLength,
                            ExchangeRecord* request) override;
    void LoginWithCachedCredentials(u32 method, u8* text, u32 length) override;

    // Has the user prove a finger that was just enrolled. Opens its own transactions.
    void VerifyEnrolledFinger(u8 finger);

    // ---- Initialisation and PINs

    void InitToken(const u8* soPin, u32 soPinLength, const u8* label) override;
    void InitPIN(const u8* pin, u32 pinLength) override;
    void InitPINWithMethod(const u8* pin, u32 pinLength, u8 force) override;
    void InitPINWithMethodEx(const u8* pin, u32 pinLength, u8 method, u8 unblockOnly) override;
    void SetPIN(const u8* oldPin, u32 oldLength, const u8* newPin, u32 newLength) override;

    // ---- Objects

    void CreateObject(void*, void*, ObjectKind kind, IPKCSObject* object, const u8* keyFileData,
                      u32 keyFileDataLength) override;
    void GenerateKeyPairObjects(void*, void*, IPKCSObject* publicKey, IPKCSObject* privateKey,
                                const u8* keyFileData, u32 keyFileDataLength) override;
    void GenerateSecretKey(IPKCSObject* key, CK_MECHANISM_TYPE mechanism) override;
    void DestroyObject(void*, void*, IPKCSObject* object) override;
    u32 GetObjectFileSize(IPKCSObject* object) override;
    u32 LoadObject(IPKCSObject* object, ObjectKind kind, const IObjectId* id) override;
    void EnumerateObjects(ObjectKind kind, ObjectIdList* ids, ObjectScope scope) override;
    bool IsObjectStale(IPKCSObject* object) override;
    void RefreshObject(IPKCSObject* object, bool bump) override;
    void CopyObjectVersion(IPKCSObject* source, IPKCSObject* target) override;
    void WriteObjectBusyFlag(ObjectKind kind, const IObjectId* id, u8 value) override;
    void StoreObjectHash(IPKCSObject* object, bool toCard, bool toCache) override;
    void EraseObjectHash(IPKCSObject* object) override;
    u32 SetAttributesGetStoredSize(IPKCSObject* object, const CK_ATTRIBUTE* attributes, u32 count) override;
    bool QueryObjectSizeBeforeUpdating(IPKCSObject* object) override;
    u16 BeginObjectUpdating(IPKCSObject* object, bool needEnlargement) override;
    void WriteObjectAttributes(IPKCSObject* object, PKCSAttributeEntry* attribute, u32 padLength, bool single,
                               bool intoJournal) override;
    void EndObjectUpdating(IPKCSObject* object, bool needEnlargement, u16 length) override;
    void RecoverPrivateFolder() override;
    void RecoverPublicFolder() override;
    void RecoverSorvekFolder() override;

    [[nodiscard]] ObjectCaches& Caches() const { return *m_objectCaches; }

    // Stops trusting the token's copies of the allocation files.
    void ResetAdminFiles();

    // ---- Settings and card services

    void RemoveCardApplication() override;
    void WritePinComp(PinComp* policy, u32 length) override;
    void ReadPinComp(PinComp* policy, u32 length) override;
    void SetUserMustChange() override;
    void SetUserMustChangeAfterUnlock(const u8* value, u32 length) override;
    void SetDeltaInDays(const u32* days, u32 length) override;
    void SetDeltaInMinutes(const u32* minutes, u32 length) override;
    void GetUserPinStatus(u8* status, const u32* length) override;
    void VerifySOPin(const u8* pin, u32 length) override;
    void GetVerificationType(u8* type, const u32* length, bool skipRegistry) override;
    void SetVerificationType(const u8* type, u32 length) override;
    void GetCachedCredentials(u8* text, u32* length) override;
    void IsPinCacheExpired(u8* expired, const u32* length) override;
    void ResetUserKeyTypeToPin() override;
    void GetCardInfo(CardInfo* info) override;
    void SetWriteProtected() override;
    void FileExists(u8* buffer, const u32* length) override;
    void GetEnrolledFingerCount(u8* count, const u32* length) override;
    void GetCardAppValue(u8* value, u32* length) override;
    void SetCardAppValue(const u8* value, u32 length) override;
    void GetObjectChangeCounter(u32* counter) override;
    void EnableCachedChangeCounter() override;
    void DisableCachedChangeCounter() override;
    void IsTokenInitializedOnCard(u8* initialized, const u32* length) override;
    void QueryOptionalFeature81(u8* offered, const u32* length) override {
        QueryOptionalFeature(offered, length);
    }
    void QueryOptionalFeature82(u8* offered, const u32* length) override {
        QueryOptionalFeature(offered, length);
    }

private:
    struct TalkerDeleter {
        void operator()(TirelTalkerHandle talker) const noexcept;
    };
    using OwnedTalker = std::unique_ptr<TirelLib::IApduTalker, TalkerDeleter>;

    // ---- Steps of the connection

    Bytes ReadAtr();
    void CheckFixedAtr();
    void ConnectCard();
    void DisconnectCard() noexcept;
    TokenState ReadCard(bool useCachedChangeCounter);
    void ReadCardSettings();
    TokenState ReadToken();
    void PutObjectFilesUnderTheirRules();
    void DropTicketKey() noexcept;
    void ForgetCard() noexcept;
    void NoteTalkerResult(TirelResult result);
    [[nodiscard]] CryptoServices::CCryptoRSA& TicketKey() const;

    // ---- Steps of the transactions and counters

    void BeginCardTransaction();
    // Whether the platform's transaction is to be ended.
    [[nodiscard]] bool LeaveCardTransaction() noexcept;
    // Ends the platform's transaction with the outermost bracket. False when the platform refused.
    [[nodiscard]] bool EndPlatformTransaction() noexcept;
    // Before the outermost end of a transaction.
    void ClearTransportKey() noexcept;
    // Before a write of the counter file: presents the transport key where the bracket has verified nobody
    // who may write it, and finds the folder.
    void OpenCounterFile();
    // Drops every verified state on the card, inside the transaction.
    void ResetCardInTransaction() noexcept;
    // Latches a removal when the service's count of insertions and removals has moved since Connect, or, with
    // `unreadableIsRemoval`, cannot be read.
    void NoteCardEvents(bool unreadableIsRemoval);
    void RequireCardNotRemoved() const;
    void RequireCardOfLogin();
    void RequirePinUnchanged();
    void RequireLoginNotTimedOut() const;
    void RequirePinNotExpired();
    void ReverifyCachedCredentials();
    void PresentCachedCredentials();
    void ReverifyTicket(const ShortFID& key, ByteView ticket);
    // An officer who answered a challenge has nothing to present again, so stays verified until the logout.
    [[nodiscard]] bool CardKeepsOfficerVerified() const;
    void RememberObjectChangeCounter(u32 value);
    void SelectCounterFolder();
    // The card's PIN-change counter for a login that is kept, or nothing where the folder or its counter file
    // is missing, or the folder is not the one that the login saw. Neither is made here.
    std::optional<u8> PinChangeCounterOfLogin();
    // The content of the folder's card id file; empty where the folder has none.
    Bytes ReadCardIdOfFolder();
    // The counter file as this transaction found it, read now if it has not been.
    CardCounters CountersOnCard();
    // Whether the transaction has read the counter file, which then serves it in place of any copy.
    [[nodiscard]] bool HasCountersOfTransaction() const { return m_transaction.Reading().has_value(); }

    // ---- Steps of the logins

    friend class LoginAttempt;
    void LogInWithPin(LoginKind kind, CK_USER_TYPE userType, const u8* pin, u32 pinLength);
    // Leaves the answer to a new challenge in the record: the key's or, without one, the dialog's.
    void ChallengeOfficer(ExchangeRecord& record, const u8* key, u32 keyLength);
    void RunOfficerDialog(ExchangeRecord& record);

    // ---- Steps of initialisation and PIN changes

    SecureBytes GetPinFromDialog(const u8* label);
    void RequireCardToInitialize();
    void RebuildCard(ByteView credential, const u8* label, bool credentialGiven);
    bool ForgetPreviousToken();
    // The old token's counters, which a wipe saves.
    CardCounters CountersOfPreviousToken(bool previousFinished);
    void CreateCredentials(const OfficerCredential& officer, bool checkPolicy);
    void CreateOfficerKey(const CredentialWriter& writer, const OfficerCredential& officer, bool checkPolicy);
    void CreateTokenFiles(const u8* label, bool credentialGiven);

    void InitUserCredentials(const InitPinRequest& request);
    InitPinPlan PlanInitPin(const InitPinRequest& request);
    void RunInitPinDialog(qenData& record, VerificationMethod mode, const FingerFlags& enrolled,
                          u8 maxFingers);
    void InitUserPin(const InitPinRequest& request, const InitPinPlan& plan, qenData& record);
    void InitUserPinWorker(std::optional<ByteView> pin, bool unblockOnly);
    void UnblockFingers(bool blocked);
    void EnrolFingers(u8 maxFingers, qenData& record);
    void EnrolFinger(qenData& record);
    OwnedTalker ConnectOverVirtualChannel();
    bool UnblockForInitPin(u16 key);
    void MarkUserInitialized();

    void RequireUserPinNotBlocked();
    void RunSetPinDialog(qenData& record, ByteView oldPin);
    void AdvancePinChangeCounterBeforeDialog();
    void LeaveFailedDialog(const qenData& record);
    void ClearChangersOnCard();
    void ChangeOfficerPin(ByteView oldPin, ByteView newPin);
    void ChangeUserPin(ByteView oldPin, ByteView newPin);
    void AdoptChangedPin(const qenData& record, ByteView newPin);
    void AbandonChangedPin();
    void SettleOnCard(bool advanceCounter);
    void AdvancePinChangeCounterForUser();
    void ChangePinOnCard(const CredentialWriter& writer, u16 key, ByteView newPin,
                         const std::function<void()>& advanceCounter);
    void ForgetLoginCredentials();
    void RecordUserPinChange(ByteView newPin);
    void LeaveUserPinChange();

    // ---- Steps of the object store

    enum class NewFile {
        Unfinished,  // The object's own, marked busy.
        Scratch,     // A complete copy, to be swapped with the object's own.
    };

    // The bytes that the object's attribute records take; ckeGeneralError when no file could hold them.
    static u16 GetObjectStorageSize(IPKCSObject& object);
    // The content of the object's file. `offsets` receives the place of each record, in attribute order.
    ObjectFileImage BuildObjectImage(const ObjectLocation& location, IPKCSObject& object,
                                     std::vector<u32>& offsets);
    // Creates and writes the file, and tells each attribute where its record is. An unfinished file goes to
    // the card busy and without records; the header returned, idle and with them, is what FinishObjectFile
    // writes.
    ObjectFileHeaderBytes CreateWEFObject(const ObjectLocation& location, IPKCSObject& object, NewFile file);
    // The last write of a creation, after the card's key is in use: only then does the file show a whole
    // object.
    void FinishObjectFile(const ObjectLocation& location, const ObjectFileHeaderBytes& header);

    // An id that is pending until FinishObject; `counter` becomes the new object's stamp.
    ObjectLocation AllocateObject(ObjectKind kind, IPKCSObject& object, u32& counter);
    // `unstarted` is another id of the same creation, still pending and without a file.
    ObjectFileHeaderBytes StartObject(const ObjectLocation& location, IPKCSObject& object, u32 counter,
                                      const ObjectLocation* unstarted = nullptr);
    void FinishObject(const ObjectLocation& location, const ObjectFileHeaderBytes& header);
    template <class StoreKey>
    void StoreNewObject(ObjectKind kind, IPKCSObject& object, StoreKey storeKey);
    void StorePrivateKey(IPKCSObject& object, bool hasKeyFileData);
    void StoreSecretKey(IPKCSObject& object);

    struct KeyPairRequest;
    void GenerateStoredPair(const KeyPairRequest& request);
    void GeneratePairWithSessionPublicKey(const KeyPairRequest& request);
    void PublishModulus(const KeyPairRequest& request, ByteView modulus);

    // Fills the object and returns the object-change counter. With `expected`, a file of another version
    // leaves the attributes alone and marks the object as gone.
    u32 ReadObjectFromCard(IPKCSObject& object, const ObjectLocation& location,
                           const std::optional<ValcoraObjectVersionData>& expected);
    // Asks the object's file, not the counter, and marks the object as gone when another one has its id by
    // now.
    void RequireIdNotReused(IPKCSObject& object, const ObjectLocation& location);
    // Whether the file shows the object as the host holds it, as far as one look can tell. Marks the object
    // as gone when the file is another object's.
    bool FileShowsHeldObject(IPKCSObject& object, const ObjectLocation& location);
    // The version at the end of the file, where the object's records say that it ends.
    std::optional<u32> ReadTrailerOf(IPKCSObject& object, const ObjectLocation& location);
    ObjectFileImage ReadRepairedObjectFile(const ObjectLocation& location);
    void LoadRecords(IPKCSObject& object, ByteView image);
    // The cached image when the card vouches for it, else ckeGeneralError. `cardHash` is set in both cases.
    Bytes InitializeObjectFromFile(const ObjectLocation& location, Bytes& cardHash);
    void RenewCachedCertificate(IPKCSObject& object, ByteView file, ByteView cardHash);

    ObjectLocation LocateForRefresh(IPKCSObject* object) const;
    [[nodiscard]] const AdminFileSharedState& GetSharedAdminSlot(const ObjectLocation& location) const;

    void RecoverFolderOf(ObjectClass zone);

    // ---- Steps of the settings and the erase

    void WriteVerificationType(u8 type);
    void QueryOptionalFeature(u8* offered, const u32* length) const;
    void WipeCardApplication();
    void EndLoginInTransaction();

    // ---- State. It changes under the token lock; the atomic members are also read without.

    std::unique_ptr<CFSValcoraSharedMemory> m_sharedMemory;
    std::unique_ptr<ObjectCaches> m_objectCaches;
    std::unique_ptr<CryptoServices::CCryptoRSA> m_ticketRsaKey;

    OwnedTalker m_ownTalker;
    TirelTalkerHandle m_talker = nullptr;  // m_ownTalker, but for an enrolment over the virtual channel.
    std::unique_ptr<ValcoraCardAPI> m_cardAPI;
    std::atomic<TirelResult> m_lastTalkerResult = TirelResult::Ok;

    // The connection.
    bool m_cardConnected = false;        // The talker has the card.
    bool m_applicationSelected = false;  // The card has the application, so each transaction selects it.
    std::atomic<bool> m_connected = false;
    u16 m_cardEventCount = 0;  // The service's count of insertions and removals when the card was connected.

    // Read from the card by Connect.
    CardSerial m_cardSerial{};
    std::array<u8, 8> m_cardAppValue{};
    u8 m_cardType = 0xFF;
    std::atomic<bool> m_cardSecureMode = false;
    u32 m_cardCapabilityFlags = 0;  // The head of the capabilities.
    std::atomic<u8> m_authMode = auth_mode::kPin;

    // The login.
    CachedCredentials m_cachedCredentials;
    bool m_soByChallengeResponse = false;
    // This token wrote the master file's policy, which the next initialisation takes, with WritePinComp.
    bool m_masterFilePolicyWrittenHere = false;
    bool m_credentialsRefused = false;  // In a re-verification: they are wiped, and only a new login helps.
    u8 m_pinChangeCounterAtLogin = 0;
    Bytes m_cardIdAtLogin;  // Of the counter folder that the login found.
    bool m_pinCacheTimeoutArmed = false;
    u32 m_pinCacheTimeoutMinutes = 0;
    i64 m_loginTime = 0;
    bool m_verifiedInTransaction = false;

    // The card transaction, what it read of the counter file, and what became of the card since Connect.
    CardTransaction m_transaction;

    // The token's copy of the object-change counter.
    u32 m_objectChangeCounter = 0;
    bool m_objectChangeCounterValid = false;
    bool m_useCachedChangeCounter = false;
};

}  // namespace valcora
