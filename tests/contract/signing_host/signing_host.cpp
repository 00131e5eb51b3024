// A host on the package's headers and libraries alone. It connects to the card in a reader, makes a blank
// card a token, logs the user in, has the card generate a 2048-bit RSA pair, and signs a digest with the
// private key. Run again without a digest, it loads the public keys from the card as any other program would.
//
// usage: signing_host READER DIGEST, with the officer's PIN and the user's PIN on standard input, one a line.
// DIGEST is a SHA-256 digest in hexadecimal. Prints the public key's modulus and the PKCS #1 v1.5 signature
// in hexadecimal, one a line.
// usage: signing_host READER. Prints the modulus of each public key on the card in hexadecimal, one a line.
#include <valcora/card_api.h>
#include <valcora/exports.h>
#include <valcora/token.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using namespace valcora;

namespace {

using Bytes = std::vector<u8>;

constexpr CK_ULONG CKO_PUBLIC_KEY = 2;
constexpr CK_ULONG CKO_PRIVATE_KEY = 3;
constexpr u32 kModulusBits = 2048;
constexpr u8 kSign = 0;
constexpr u8 kPkcs1Padding = 1;
constexpr u32 kRecordHeaderSize = 5;  // Type, flags and length of an attribute's record in the object's file.

// This host meets one card and keeps no tickets. One that stays running takes the card id from the count of
// insertions and removals that PC/SC gives for the reader.
class CardCache final : public IHostCardCache {
public:
    CardCache() { Init(); }

    void LockCard() override { MutexGuardAcquire(); }
    void UnlockCard() override { MutexGuardRelease(); }
    void PutBioTicketLength(u8 /*length*/) override {}
    void PutBioTicket(const u8* /*ticket*/) override {}
    u8 GetBioTicketLength() override { return 0; }
    const u8* GetBioTicket() override { return nullptr; }
    void PutPinTicketLength(u8 /*length*/) override {}
    void PutPinTicket(const u8* /*ticket*/) override {}
    u32 GetCardId() override { return 1; }
    u32 GetChangeNumber() override { return m_changeNumber; }
    void SetChangeNumber(u32 number) override { m_changeNumber = number; }

private:
    u32 m_changeNumber = 0;
};

class Slot final : public IHostSlot {
public:
    explicit Slot(std::string_view reader) {
        std::fill(std::begin(readerText), std::end(readerText), ' ');
        reader.copy(readerText, sizeof readerText);
        cardCache = &m_cache;
    }

    u32 GetSlotValue() override { return 1; }
    bool IsCardPresent() override { return true; }

private:
    CardCache m_cache;
};

class Session final : public ISession {
public:
    ~Session() override {
        objects.RemoveIf([](const CHandleObject*) { return true; });
    }

    bool IsReadWrite() const override { return (m_info.flags & CKF_RW_SESSION) != 0; }
    bool IsReadOnly() const override { return !IsReadWrite(); }
    void AttachToToken(IToken* /*token*/) override {}
    void SetState(CK_STATE state) override { m_info.state = state; }
    void SetSessionInfo(const CK_SESSION_INFO* info) override { m_info = *info; }

private:
    CK_SESSION_INFO m_info{};
};

class Attribute final : public PKCSAttributeEntry {
public:
    explicit Attribute(CK_ATTRIBUTE_TYPE type) { attribute.type = type; }

    void SetValue(const void* value, u32 length) override {
        const auto* bytes = static_cast<const u8*>(value);
        m_value.assign(bytes, bytes + length);
        attribute.pValue = m_value.empty() ? nullptr : m_value.data();
        attribute.ulValueLen = length;
        reservedSize = std::max(reservedSize, length);
    }
    bool DoesNotFit(u32 length) const override { return length > reservedSize; }

    const Bytes& Value() const { return m_value; }

private:
    Bytes m_value;
};

// Half of an RSA pair that the card generates: a token object, whose attributes always lie in this order.
// Empty, it has an entry for every attribute that this host stores, so that it can be loaded.
class RsaKey final : public IPKCSObject {
public:
    explicit RsaKey(ObjectKind kind, std::string_view label = {}) : m_kind(kind) {
        const bool isPrivate = kind == object_kind::kPrivateKey;
        Number(CKA_CLASS, isPrivate ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY);
        Flag(CKA_TOKEN, true);
        Flag(CKA_PRIVATE, isPrivate);
        Add(CKA_LABEL).SetValue(label.data(), static_cast<u32>(label.size()));
        Number(CKA_KEY_TYPE, CKK_RSA);
        if (isPrivate) {
            Flag(CKA_SENSITIVE, true);
        } else {
            Number(CKA_MODULUS_BITS, kModulusBits);
        }
        Add(CKA_MODULUS);  // The token fills in the rest.
        Attribute& exponent = Add(CKA_PUBLIC_EXPONENT);
        if (!isPrivate) {
            const u8 f4[] = {0x01, 0x00, 0x01};
            exponent.SetValue(f4, sizeof f4);
        }
    }

    const Bytes& Value(CK_ATTRIBUTE_TYPE type) {
        return static_cast<Attribute*>(FindAttribute(type))->Value();
    }

    PKCSAttributeEntry* FindAttribute(CK_ATTRIBUTE_TYPE type) override {
        const auto found = std::find_if(m_entries.begin(), m_entries.end(), [type](const Attribute& entry) {
            return entry.attribute.type == type;
        });
        return found == m_entries.end() ? nullptr : &*found;
    }
    void SetAttribute(PKCSAttributeEntry* entry, IToken* token, const void* value, u32 length, bool write,
                      bool single, bool journaled) override {
        entry->SetValue(value, length);
        // Whatever `onToken` says: the generation stores the card's modulus so, before the host has the key.
        if (token != nullptr && write && IsTokenObject()) {
            token->WriteObjectAttributes(this, entry, entry->reservedSize, single, journaled);
        }
    }
    AttributePosition AttributesBegin() override { return m_order.begin(); }
    AttributePosition AttributesEnd() override { return m_order.end(); }
    u32 GetStoredSize() override {
        u32 size = 0;
        for (const Attribute& entry : m_entries) {
            size += kRecordHeaderSize + entry.reservedSize;
        }
        return size;
    }
    // This host asks for no private component, which is all that a sensitive key keeps back.
    bool IsValueAvailable(const PKCSAttributeEntry* /*entry*/) override { return true; }
    bool IsTokenObject() override { return true; }
    void SetLoaded(bool /*loaded*/) override {}
    void SetPublicId(bool /*isPublic*/) override {}
    bool IsPublic() override { return !IsPrivate(); }
    bool IsSorvekObject() override { return false; }
    bool IsPrivate() override { return m_kind == object_kind::kPrivateKey; }
    ObjectKind GetKind() override { return m_kind; }
    void SetKind(ObjectKind kind) override { m_kind = kind; }
    IObjectId* GetObjectId() override { return m_id.get(); }
    void SetObjectId(IObjectId* id) override { m_id.reset(id); }
    IObjectVersionData* GetVersionData() override { return m_version.get(); }
    void SetVersionData(IObjectVersionData* version) override { m_version.reset(version); }
    bool AcceptsValueLength() override { return false; }
    void SetValueLength(u32 /*length*/) override {}
    u32 GetValueLength() override { return 0; }

private:
    Attribute& Add(CK_ATTRIBUTE_TYPE type) {
        Attribute& entry = m_entries.emplace_back(type);
        m_order.push_back(&entry);
        return entry;
    }
    void Number(CK_ATTRIBUTE_TYPE type, CK_ULONG value) { Add(type).SetValue(&value, sizeof value); }
    void Flag(CK_ATTRIBUTE_TYPE type, bool value) {
        const u8 byte = value ? 1 : 0;
        Add(type).SetValue(&byte, 1);
    }

    ObjectKind m_kind;
    std::list<Attribute> m_entries;
    AttributeList m_order;
    std::unique_ptr<IObjectId> m_id;
    std::unique_ptr<IObjectVersionData> m_version;
};

// Logout and CloseSession end the caller's hold on an object of a registered collection, which the token's
// session collection is not. So the host keeps a collection of its own for them.
class Anchor {
public:
    explicit Anchor(HostHandleRegistry& registry) {
        m_collection.RegisterWith(registry);
        const ExclusiveHold hold{m_collection};
        m_object = m_collection.Find(KeyOfHandle(m_collection.AddUnlocked(new CHandleObject)));
    }

    // For one such call, which ends the hold.
    CHandleObject* Held() {
        m_collection.BeginShared();
        return m_object;
    }

private:
    CHandleCollection m_collection;
    CHandleObject* m_object = nullptr;
};

// Some calls end early by throwing ckeOK, which is a success.
template <class Call>
void AcceptingOk(Call&& call) {
    try {
        call();
    } catch (const ckeOK&) {
    }
}

// The user is verified on the card only inside such a bracket, which every object operation and every use of
// a key needs.
template <class Work>
void InBracket(IToken& token, Work&& work) {
    token.BeginOperation(nullptr, /*verify=*/true, /*checkExpiry=*/true);
    try {
        work();
    } catch (...) {
        token.EndOperation(nullptr, /*clearSecurity=*/true);
        throw;
    }
    token.EndOperation(nullptr, /*clearSecurity=*/true);
}

u32 OpenSession(IToken& token) {
    auto session = std::make_unique<Session>();
    token.OpenSession(session.get(), CKF_SERIAL_SESSION | CKF_RW_SESSION);
    return session.release()->handle;  // The token owns it now.
}

const u8* BytesOf(const std::string& text) {
    return reinterpret_cast<const u8*>(text.data());
}

u32 SizeOf(const std::string& text) {
    return static_cast<u32>(text.size());
}

// The officer erases the card and makes a token on it, then gives the user a PIN.
void MakeToken(IToken& token, Anchor& anchor, const std::string& officerPin, const std::string& userPin) {
    u8 label[32];
    std::fill(std::begin(label), std::end(label), ' ');
    std::string_view{"Signing host"}.copy(reinterpret_cast<char*>(label), sizeof label);
    AcceptingOk([&] { token.InitToken(BytesOf(officerPin), SizeOf(officerPin), label); });

    const u32 session = OpenSession(token);
    token.Login(CKU_SO, BytesOf(officerPin), SizeOf(officerPin));
    AcceptingOk([&] { token.InitPIN(BytesOf(userPin), SizeOf(userPin)); });
    token.CloseSession(anchor.Held(), session);  // The last session: this logs the officer out.
}

struct Signed {
    Bytes modulus;
    Bytes signature;
};

// Has the card generate a pair, and signs with its private key. The object collection is held from before the
// brackets to their end, as the order of the locks requires.
Signed GenerateKeyPairAndSign(IToken& token, const Bytes& digestInfo) {
    const ExclusiveHold objects{token.Objects()};
    auto publicKey = std::make_unique<RsaKey>(object_kind::kPublicKey, "Signing key");
    auto privateKey = std::make_unique<RsaKey>(object_kind::kPrivateKey, "Signing key");
    InBracket(token, [&] {
        token.GenerateKeyPairObjects(nullptr, nullptr, publicKey.get(), privateKey.get(), nullptr, 0);
    });
    Signed result{publicKey->Value(CKA_MODULUS), Bytes(kModulusBits / 8)};

    RsaKey& key = *privateKey;
    for (std::unique_ptr<RsaKey>* half : {&publicKey, &privateKey}) {
        (*half)->onToken = true;
        token.Objects().AddUnlocked(half->get());
        std::ignore = half->release();  // The token owns it now.
    }

    u32 length = static_cast<u32>(result.signature.size());
    InBracket(token, [&] {
        token.RefreshObject(&key, /*bump=*/false);  // Fails if another process has destroyed the key.
        ICardAPI& card = *token.GetCardAPI();
        const std::unique_ptr<IFID> path{card.GetObjectPath(key)};
        card.RSAComputeWithPath(*path, kSign, kPkcs1Padding, digestInfo.data(),
                                static_cast<u32>(digestInfo.size()), result.signature.data(), &length,
                                nullptr, 0);
    });
    result.signature.resize(length);
    return result;
}

// A token for the reader, connected to the card in it. The slot outlives it.
std::unique_ptr<IToken> ConnectedToken(Slot& slot, const char* reader) {
    std::unique_ptr<IToken> token{GetLibToken(&slot, reader)};
    if (token == nullptr) {
        throw ckeGeneralError{};
    }
    // At first sight of a card, and whenever its id differs from slot.version. Only the low 24 bits count.
    token->Invalidate(slot.cardCache->GetCardId() & IHostCardCache::kCardIdMask);
    token->Connect(/*useCachedChangeCounter=*/false);
    return token;
}

// Whether the card that Connect left not ready is blank. It may also be one that Connect did not reach, in a
// reader of another name, say, or with the smart-card service gone: then GetTokenInfo fails, ckeDeviceError.
bool IsBlank(IToken& token) {
    CK_TOKEN_INFO info{};
    token.GetTokenInfo(&info);
    return (info.flags & CKF_TOKEN_INITIALIZED) == 0;
}

Signed SignWithNewKey(HostHandleRegistry& registry, const char* reader, const std::string& officerPin,
                      const std::string& userPin, const Bytes& digestInfo) {
    Slot slot{reader};
    const std::unique_ptr<IToken> token = ConnectedToken(slot, reader);
    Anchor anchor{registry};
    if (!token->IsTokenReady() && IsBlank(*token)) {
        MakeToken(*token, anchor, officerPin, userPin);
    }

    const u32 session = OpenSession(*token);
    token->Login(CKU_USER, BytesOf(userPin), SizeOf(userPin));
    Signed result = GenerateKeyPairAndSign(*token, digestInfo);
    token->CloseSession(anchor.Held(), session);  // The last session: this logs the user out.
    return result;
}

// The moduli of the public keys on the card, as a process that did not make them loads them. Public objects
// need no login.
std::vector<Bytes> StoredModuli(const char* reader) {
    Slot slot{reader};
    const std::unique_ptr<IToken> token = ConnectedToken(slot, reader);
    std::vector<Bytes> moduli;
    InBracket(*token, [&] {
        ObjectIdList ids;
        token->EnumerateObjects(object_kind::kPublicKey, &ids, ObjectScope::Public);
        for (const std::unique_ptr<IObjectId>& id : ids) {
            RsaKey key{object_kind::kPublicKey};
            token->LoadObject(&key, object_kind::kPublicKey, id.get());
            moduli.push_back(key.Value(CKA_MODULUS));
        }
    });
    return moduli;
}

// What CKM_RSA_PKCS signs: the digest inside its DigestInfo. Empty for a digest that is not 64 hex digits.
Bytes Sha256DigestInfo(std::string_view hex) {
    Bytes digestInfo = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    if (hex.size() != 64 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
        return {};
    }
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        digestInfo.push_back(static_cast<u8>(std::stoul(std::string{hex.substr(i, 2)}, nullptr, 16)));
    }
    return digestInfo;
}

void PrintHex(const Bytes& bytes) {
    for (const u8 byte : bytes) {
        std::printf("%02X", byte);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string officerPin;
    std::string userPin;
    const Bytes digestInfo = argc == 3 ? Sha256DigestInfo(argv[2]) : Bytes{};
    const bool signs =
        !digestInfo.empty() && std::getline(std::cin, officerPin) && std::getline(std::cin, userPin);
    if (!signs && argc != 2) {
        std::fputs(
            "usage: signing_host READER SHA256_DIGEST, with the officer's PIN and the user's on standard "
            "input\n       signing_host READER\n",
            stderr);
        return 2;
    }
    // The registry and the logs go to the library once, before the first token; this host keeps no logs.
    HostHandleRegistry registry;
    SetGlobals(nullptr, nullptr, nullptr, &registry);
    try {
        if (signs) {
            const Signed result = SignWithNewKey(registry, argv[1], officerPin, userPin, digestInfo);
            PrintHex(result.modulus);
            PrintHex(result.signature);
        } else {
            for (const Bytes& modulus : StoredModuli(argv[1])) {
                PrintHex(modulus);
            }
        }
        return 0;
    } catch (const ckExcept& error) {
        std::fprintf(stderr, "Failed: %s\n", error.name);
        return 1;
    }
}
