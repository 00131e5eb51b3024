// A stand-in for the host middleware: one token, driven by verbs that follow the host contract.
//
//     sim::Library library{"ValcoraToken.dll"};
//     sim::Host host{library, readerName};
//     host.Login(CKU_USER, "1234");
//     const sim::KeyPair pair = host.GenerateKeyPair("signing", 2048);
//     const sim::Bytes signature = host.Sign(pair.privateKey, digestInfo);
//
// Every verb first notices a change of card, fails by throwing a ckExcept other than ckeOK, and may be called
// from any thread. Two hosts on one reader share only what two processes would: the card, the reader's shared
// memory and the disk cache. The library's settings, plug-ins and logs remain those of the one process.
#pragma once

#include <functional>
#include <optional>

#include "sim/host/library.h"
#include "sim/host/object.h"
#include "sim/host/reader_slot.h"
#include "sim/host/refusals.h"
#include "valcora/card_api.h"
#include "valcora/dialog_records.h"

namespace valcora::sim {

using ObjectHandle = u32;
using SessionHandle = u32;
using ObjectHandles = std::vector<ObjectHandle>;

struct KeyPair {
    ObjectHandle publicKey;
    ObjectHandle privateKey;
};

// A view of a PIN or an officer's key. Null leaves it to the PIN-prompt library.
struct Pin {
    Pin(std::nullptr_t) {}
    Pin(const char* text) : Pin(std::string_view{text}) {}
    Pin(const std::string& text) : Pin(std::string_view{text}) {}
    Pin(std::string_view text)
        : data(reinterpret_cast<const u8*>(text.data())), length(static_cast<u32>(text.size())) {}
    Pin(const Bytes& bytes) : data(bytes.data()), length(static_cast<u32>(bytes.size())) {}

    const u8* data = nullptr;
    u32 length = 0;
};

struct HostOptions {
    bool connectAtOnce = true;  // Else the first verb connects.
    bool cachedChangeCounter = false;
    u32 slotId = 1;
};

class Host {
public:
    Host(Library& library, const std::string& readerName, const HostOptions& options = {});

    // Past the verbs and their rules. These notice no change of card and take no lock.
    IToken& Token() { return *m_token; }
    IFileSystem& Files() { return *m_token; }
    ReaderSlot& Slot() { return m_slot; }
    Object& ObjectAt(ObjectHandle handle);

    // Invalidates and connects if the reader has a card that the token has not seen. True if it is ready.
    bool Connect();
    // The same also for a card that it has seen. All sessions, objects and the login are lost.
    bool Reconnect();

    CK_TOKEN_INFO TokenInfo();
    std::vector<CK_MECHANISM_TYPE> Mechanisms();
    Bytes GenerateRandom(u32 length);

    // Runs the host's own card work in a verified bracket that names no object.
    void InBracket(const std::function<void(ICardAPI&)>& work);

    // Sessions. No other verb needs one.

    SessionHandle OpenSession(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION);
    CK_SESSION_INFO SessionInfo(SessionHandle session);
    void CloseSession(SessionHandle session);
    void CloseAllSessions();

    // PINs and logins.

    // The label is padded with blanks.
    void InitToken(Pin officerPin, std::string_view label = {});
    // ckeUserNotLoggedIn unless the officer is.
    void InitPin(Pin pin);
    void SetPin(Pin oldPin, Pin newPin);
    void Login(CK_USER_TYPE userType, Pin pin);
    void Relogin(CK_USER_TYPE userType, Pin pin);
    // Prepares a request, runs the loaded PIN-prompt library's qenLogin on it, and logs in with the outcome.
    void LoginByDialog(CK_USER_TYPE userType);
    void ReloginByDialog(CK_USER_TYPE userType);
    void Logout();
    LoginState WhoIsLoggedIn() const { return m_token->GetLoginState(); }

    // Objects. A handle lasts until its object is destroyed or the card changes. The private ones are
    // ckeObjectHandleInvalid unless the user is logged in.

    ObjectHandle Create(const Template& description);
    KeyPair GenerateKeyPair(const Template& publicKey, const Template& privateKey);
    KeyPair GenerateKeyPair(std::string_view label, u32 bits);
    ObjectHandle GenerateSecretKey(const Template& key, CK_MECHANISM_TYPE mechanism);
    // The card's objects, loaded and up to date. The scope is All for a logged-in user, else Public.
    ObjectHandles List(ObjectKind kind, std::optional<ObjectScope> scope = {});
    ObjectHandles List();
    // The labels of List's objects, sorted.
    std::vector<std::string> Labels(ObjectKind kind);
    std::vector<std::string> Labels();
    // The first of List's objects with this label; ckeObjectHandleInvalid when there is none.
    ObjectHandle Find(ObjectKind kind, std::string_view label);
    // As on the card now. ckeAttributeSensitive for the secrets of a sensitive key.
    Bytes Get(ObjectHandle handle, CK_ATTRIBUTE_TYPE type);
    std::string Label(ObjectHandle handle);
    // ckeAttributeReadOnly for an attribute that describes key material or the object's place.
    void Update(ObjectHandle handle, const Attributes& changes);
    void Destroy(ObjectHandle handle);

    // Keys on the card. RSA pads as PKCS #1 v1.5, so Sign and Verify take a DigestInfo. Secret keys run in
    // CBC when given an initial value, else in ECB, and pad nothing.

    Bytes Sign(ObjectHandle privateKey, ByteView data);
    // A wrong signature is ckeDeviceError.
    void Verify(ObjectHandle publicKey, ByteView data, ByteView signature);
    Bytes Encrypt(ObjectHandle key, ByteView data, ByteView initialValue = {});
    Bytes Decrypt(ObjectHandle key, ByteView data, ByteView initialValue = {});
    Bytes Mac(ObjectHandle secretKey, ByteView data);

private:
    enum class KeyUse : u8 { Encrypt = 0, Decrypt = 1, Mac = 2 };

    IToken& CurrentToken();
    void Introduce();
    void Bracket(Object* busy, const std::function<void()>& work);
    CHandleObject* HoldForToken();

    void RunLoginDialog(CK_USER_TYPE userType, ExchangeRecord& request);

    ExclusiveHold HoldObjects();
    Object& Visible(ObjectHandle handle);
    ObjectHandle Adopt(std::unique_ptr<Object> object);
    ObjectHandle LoadOrRefresh(ObjectKind kind, const IObjectId& id);
    void Refresh(Object& object);
    ObjectHandles ListHeld(std::span<const ObjectKind> kinds, std::optional<ObjectScope> scope);
    std::vector<std::string> LabelsOf(std::span<const ObjectKind> kinds);

    void WithKey(ObjectHandle handle, const std::function<void(ICardAPI&, Object&, const IFID&)>& work);
    Bytes Compute(ObjectHandle key, KeyUse use, ByteView data, ByteView initialValue);

    HostOptions m_options;
    ReaderSlot m_slot;
    std::mutex m_connectMutex;
    // Logout and CloseSession want an object of a registered collection, which the sessions' is not.
    CHandleCollection m_anchors;
    CHandleObject* m_anchor = nullptr;
    ObjectFactory m_factory;
    std::unique_ptr<IToken> m_token;  // Last, because it must go before the slot.
};

// Some operations end early by throwing ckeOK, which is a success.
template <class Call>
void AcceptingOk(Call&& call) {
    try {
        call();
    } catch (const ckeOK&) {
    }
}

}  // namespace valcora::sim
