// The half of a token that knows no card: sessions, the login state, the operation bracket, token information
// and attribute records.
//
// Locks are taken in this order: session collection, object collection, token lock, card transaction, the
// host's card lock or the shared block's mutex.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

#include "core/bytes.h"
#include "core/error_handling.h"
#include "valcora/token.h"

namespace valcora {

enum class TokenState : u32 {
    NotReady = 0,  // No card, or no token on it.
    Invalidated = 1,
    Ready = 2,
};

// The card stores the record exactly as memory holds it.
using TokenInfoRecord = CK_TOKEN_INFO;
inline constexpr u32 kLabelSize = sizeof(CK_TOKEN_INFO::label);

// The arguments of BeginOperation and EndOperation, readable at the call.
enum class Verify : bool { No, Yes };
enum class Clear : bool { No, Yes };
enum class CheckExpiry : bool { No, Yes };

// The states that a login or logout gives to sessions.
struct SessionStates {
    CK_STATE readOnly;
    CK_STATE readWrite;
};

class ITokenBaseImp : public IToken {
public:
    // Slots 21-47 of the primary table. They stay ahead of the overrides, to which GCC gives slots too.
    // Unless said otherwise, the caller holds the token lock and a card transaction.

    // 21. Wipes what is kept for re-verification. Needs no transaction.
    virtual void ClearCachedCredentials() noexcept = 0;
    // 22
    virtual void WriteObjectBusyFlag(ObjectKind kind, const IObjectId* id, u8 value) = 0;
    // 23. Calls EndPendingChallenge, then opens a card transaction. All or nothing: after a failure no
    // transaction of this call is open and nothing that it presented is still verified.
    virtual void BeginTokenTransaction(bool verify, bool checkExpiry) = 0;
    // 24. With `clearSecurity`, first clears the verified state of whoever is logged in.
    virtual void EndTokenTransaction(bool clearSecurity) = 0;
    // 25
    virtual void EndTokenTransactionNoClear() = 0;
    // 26, 27. The PC/SC handles, 0 when unconnected. Need no transaction.
    virtual u64 GetCardHandle() = 0;
    virtual u64 GetCardContext() = 0;
    // 28, 29. The record on the card, not the one in memory.
    virtual void ReadTokenInfo(TokenInfoRecord* record) = 0;
    virtual void WriteTokenInfo(const TokenInfoRecord* record) = 0;
    // 30. Leaves the kLabelSize bytes as they are when the file cannot be read.
    virtual void ReadLabelFile(u8* label) = 0;
    // 31
    virtual void WriteLabelFile(const u8* label, u16 length) = 0;
    // 32. True from a Connect that reached the card to the next Invalidate. Needs no lock.
    virtual bool IsConnected() const = 0;
    // 33. Whether the user must change the PIN, by order or by age.
    virtual bool IsPinExpired() = 0;
    // 34, 35. The caller also holds the host's card lock.
    virtual void StoreObjectHash(IPKCSObject* object, bool toCard, bool toCache) = 0;
    virtual void EraseObjectHash(IPKCSObject* object) = 0;
    // 36
    virtual void CopyObjectVersion(IPKCSObject* source, IPKCSObject* target) = 0;
    // 37. True when the object's file is too large for the journal.
    virtual bool QueryObjectSizeBeforeUpdating(IPKCSObject* object) = 0;
    // 38. Changes the object in memory, and returns the size that its file would then need.
    virtual u32 SetAttributesGetStoredSize(IPKCSObject* object, const CK_ATTRIBUTE* attributes,
                                           u32 count) = 0;
    // 39, 40. The result of the first is the length for the second.
    virtual u16 BeginObjectUpdating(IPKCSObject* object, bool needEnlargement) = 0;
    virtual void EndObjectUpdating(IPKCSObject* object, bool needEnlargement, u16 length) = 0;
    // 41-43. Finish an update that was cut off.
    virtual void RecoverPrivateFolder() = 0;
    virtual void RecoverPublicFolder() = 0;
    virtual void RecoverSorvekFolder() = 0;
    // 44, 45. The longest record that may be rewritten in place; the second asks the card only once.
    virtual u32 ReadMaxAttributeUpdateSize() = 0;
    virtual u32 GetMaxAttributeUpdateSize();
    // 46, 47. Write and parse the record at `*offset`, and move that past it.
    virtual void StoreAttribute(IPKCSObject* object, PKCSAttributeEntry* attribute, u8* buffer, u32* offset,
                                u32 bufferSize, bool zeroValue);
    virtual void LoadAttribute(IPKCSObject* object, const u8* image, u32* offset, u32 imageSize);

    // State (token_base.cpp).
    LoginState GetLoginState() const override { return m_loginState; }
    bool IsTokenReady() const override { return m_tokenState == TokenState::Ready; }
    bool IsTokenInvalidated() const override { return m_tokenState == TokenState::Invalidated; }
    bool IsWriteProtected() const override { return HasTokenFlag(CKF_WRITE_PROTECTED); }
    bool CheckTokenPresent() override;

    // ckeTokenNotPresent without a card; the token need not be ready.
    void RequireCard() const;

    // ckeDeviceRemoved when the reader holds another card than the one that Invalidate was last told of.
    void RequireSameCard() const;

    // The token information in memory. Only the flags may be read without the token lock.
    [[nodiscard]] TokenInfoRecord TokenInfo() const;
    void SetTokenInfo(const TokenInfoRecord& record);
    [[nodiscard]] CK_FLAGS TokenFlags() const { return m_tokenFlags; }
    [[nodiscard]] bool HasTokenFlag(CK_FLAGS flag) const { return (m_tokenFlags & flag) != 0; }
    void SetTokenFlags(CK_FLAGS flags) { m_tokenFlags = flags; }

    // Runs `work` under the lock of the host's per-card object.
    template <class Work>
    auto WithHostCardLock(Work&& work) {
        IHostCardCache& cache = HostCardCache();
        cache.LockCard();
        return ClosingWith(std::forward<Work>(work), [&] { cache.UnlockCard(); });
    }
    [[nodiscard]] IHostCardCache& HostCardCache() const;

    // The bracket (token_bracket.cpp).
    void BeginOperation(IPKCSObject* object, bool verify, bool checkExpiry) override;
    void EndOperation(IPKCSObject* object, bool clearSecurity) override;
    void EndCardTransaction() override;

    // Runs `work` in a bracket and returns its result. The token lock is recursive, so this is also how a
    // caller who holds it gets a transaction.
    template <class Work>
    auto WithOperation(Verify verify, Clear clear, CheckExpiry checkExpiry, Work&& work) {
        BeginOperation(nullptr, verify == Verify::Yes, checkExpiry == CheckExpiry::Yes);
        return ClosingWith(std::forward<Work>(work), [&] { EndOperation(nullptr, clear == Clear::Yes); });
    }
    template <class Work>
    auto WithOperation(Verify verify, Clear clear, Work&& work) {
        return WithOperation(verify, clear, CheckExpiry::Yes, std::forward<Work>(work));
    }

    // Sessions (token_sessions.cpp).
    void OpenSession(ISession* session, CK_FLAGS flags) override;
    void CloseSession(CHandleObject* heldObject, u32 sessionHandle) override;
    LoginState CloseAllSessions() override;
    void Logout(CHandleObject* heldObject) override;
    void DestroySessionObjects() override;
    std::vector<u32> CollectTokenObjects(ObjectKind kind, const IObjectId* id) override;

    // For the collections' walks. An entry of the wrong class is ckeGeneralError.
    static bool SetSessionStateCallback(CHandleObject* session, SessionStates states);
    static bool IsReadOnlySession(CHandleObject* session);
    static bool IsReadWriteSession(CHandleObject* session);
    static bool DropPrivateSessionObjects(CHandleObject* session);
    static bool IsPrivateSessionObject(CHandleObject* object);
    static bool IsSessionObject(CHandleObject* object);

    // Services (token_services.cpp).
    void GetTokenInfo(CK_TOKEN_INFO* info) override;
    void WriteLabel(const u8* label, u32 length) override;
    void GetSOPinStatus(u8* status, const u32* length) override;
    void GetAdminChallenge(u8* challenge, u32 length) override;
    void ExternalAuthenticate(const u8* response, u32 length) override;
    void GenerateRandom(u32 length, u8* out) override;

    // In a transaction: selects the officer's key and fetches a challenge for it.
    void AskOfficerChallenge(MutableByteView challenge);

    // Attributes.
    void SetAttributeValue(IPKCSObject* object, void*, const CK_ATTRIBUTE* attributes, u32 count,
                           IObjectFactory* factory) override;

protected:
    ITokenBaseImp(IHostSlot* hostSlot, u16 officerKeyFile)
        : IToken(hostSlot), m_officerKeyFile(officerKeyFile) {}

    // What a login holds from start to end. The sessions can be walked, but not added or removed.
    struct LoginHold {
        explicit LoginHold(ITokenBaseImp& token) : sessions(token.m_sessions), tokenLock(token) {}
        PlainHold sessions;
        PlainHold tokenLock;
    };

    // What it takes to delete sessions and objects.
    struct WholeTokenHold {
        explicit WholeTokenHold(ITokenBaseImp& token)
            : sessions(token.m_sessions), objects(token.m_objects), tokenLock(token) {}
        ExclusiveHold sessions;
        ExclusiveHold objects;
        PlainHold tokenLock;
    };

    // Under either hold: moves every session to the matching state, then sets the login state.
    void EnterLoginState(LoginState state);

    // Under either hold: wipes the kept credentials and enters LoginState::Nobody. Clear the card first,
    // since EndTokenTransaction clears only for somebody who is logged in.
    void ForgetLogin();

    // Under the token lock: ends the transaction that an unanswered GetAdminChallenge kept, if any.
    void EndPendingChallenge() noexcept;
    // True when there is such a transaction, which the caller must then end.
    bool TakePendingChallenge() noexcept { return m_challengePending.exchange(false); }

    // Changed under the token lock, read from anywhere.
    std::atomic<LoginState> m_loginState = LoginState::Nobody;
    // Counts the logins that took effect, repeated ones too, so that a logout can tell its officer from one
    // who came later.
    std::atomic<u32> m_logins = 0;
    std::atomic<TokenState> m_tokenState = TokenState::NotReady;
    std::atomic<bool> m_pinExpiredAtLogin = false;  // The last answer of IsPinExpired.

private:
    void MarkBusy(IPKCSObject* object, bool busy);
    void DescribeFromMemory(CK_TOKEN_INFO& info);
    void DescribeFromCard(CK_TOKEN_INFO& info);

    u16 m_officerKeyFile;           // In the master file.
    TokenInfoRecord m_tokenInfo{};  // Its flags are in m_tokenFlags.
    std::atomic<CK_FLAGS> m_tokenFlags = 0;
    std::optional<u32> m_maxAttributeUpdateSize;
    std::atomic<bool> m_challengePending = false;
};

}  // namespace valcora
