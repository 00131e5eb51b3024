// The object verbs. Each holds the token's object collection from before its bracket to its end.
#include <algorithm>

#include "sim/host/host.h"

namespace valcora::sim {
namespace {

constexpr std::array kAllKinds = {object_kind::kPublicKey, object_kind::kPrivateKey,
                                  object_kind::kSecretKey, object_kind::kCertificate,
                                  object_kind::kData,      object_kind::kOther};

bool IsChangeable(ObjectKind kind, CK_ATTRIBUTE_TYPE type) {
    constexpr std::array kDescriptive = {CKA_LABEL, CKA_ID, CKA_SUBJECT, CKA_APPLICATION};
    return std::ranges::count(kDescriptive, type) != 0 ||
           (type == CKA_VALUE && kind != object_kind::kSecretKey);
}

void RequireWritable(IToken& token) {
    if (token.IsWriteProtected()) {
        throw ckeTokenWriteProtected{};
    }
}

std::string LabelOf(Object& object) {
    const Bytes label = object.Value(CKA_LABEL);
    return {label.begin(), label.end()};
}

}  // namespace

Object& Host::ObjectAt(ObjectHandle handle) {
    auto* object = dynamic_cast<Object*>(m_token->Objects().Find(KeyOfHandle(handle)));
    if (object == nullptr || object->handle != handle) {
        throw ckeObjectHandleInvalid{};
    }
    return *object;
}

ExclusiveHold Host::HoldObjects() {
    CurrentToken().CheckTokenPresent();
    return ExclusiveHold{m_token->Objects()};
}

Object& Host::Visible(ObjectHandle handle) {
    Object& object = ObjectAt(handle);
    const bool hidden = object.IsPrivate() && WhoIsLoggedIn() != LoginState::User;
    const bool gone = object.IsTokenObject() && !object.onToken;
    if (hidden || gone) {
        throw ckeObjectHandleInvalid{};
    }
    return object;
}

ObjectHandle Host::Adopt(std::unique_ptr<Object> object) {
    object->onToken = object->IsTokenObject();
    const ObjectHandle handle = m_token->Objects().AddUnlocked(object.get());
    std::ignore = object.release();
    return handle;
}

void Host::Refresh(Object& object) {
    if (object.onToken) {
        Bracket(nullptr, [&] { m_token->RefreshObject(&object, false); });
    }
}

ObjectHandle Host::Create(const Template& description) {
    const auto hold = HoldObjects();
    auto object = std::make_unique<Object>(description);
    if (object->IsTokenObject()) {
        RequireWritable(*m_token);
        Bracket(nullptr,
                [&] { m_token->CreateObject(nullptr, nullptr, description.kind, object.get(), nullptr, 0); });
    }
    return Adopt(std::move(object));
}

KeyPair Host::GenerateKeyPair(const Template& publicKey, const Template& privateKey) {
    const auto hold = HoldObjects();
    auto publicHalf = std::make_unique<Object>(publicKey);
    auto privateHalf = std::make_unique<Object>(privateKey);
    RequireWritable(*m_token);
    Bracket(nullptr, [&] {
        m_token->GenerateKeyPairObjects(nullptr, nullptr, publicHalf.get(), privateHalf.get(), nullptr, 0);
    });
    return {Adopt(std::move(publicHalf)), Adopt(std::move(privateHalf))};
}

KeyPair Host::GenerateKeyPair(std::string_view label, u32 bits) {
    return GenerateKeyPair(NewRsaPublicKey(label, bits), NewRsaPrivateKey(label));
}

ObjectHandle Host::GenerateSecretKey(const Template& key, CK_MECHANISM_TYPE mechanism) {
    const auto hold = HoldObjects();
    auto object = std::make_unique<Object>(key);
    if (object->IsTokenObject()) {
        RequireWritable(*m_token);
    }
    Bracket(nullptr, [&] { m_token->GenerateSecretKey(object.get(), mechanism); });
    return Adopt(std::move(object));
}

ObjectHandle Host::LoadOrRefresh(ObjectKind kind, const IObjectId& id) {
    auto* known = static_cast<Object*>(m_token->Objects().FindIf([&](CHandleObject* entry) {
        auto* object = dynamic_cast<Object*>(entry);
        return object != nullptr && object->onToken && object->GetKind() == kind &&
               object->GetObjectId()->IsEqual(id);
    }));
    if (known != nullptr) {
        try {
            m_token->RefreshObject(known, false);
            return known->handle;
        } catch (const ckeObjectHandleInvalid&) {
            // Another process has destroyed it and given its id to a new object.
            m_token->Objects().Remove(known->handle);
        }
    }
    auto object = std::make_unique<Object>(kind);
    object->inSorvekZone = id.IsVendorObject();
    m_token->LoadObject(object.get(), kind, &id);
    return Adopt(std::move(object));
}

ObjectHandles Host::ListHeld(std::span<const ObjectKind> kinds, std::optional<ObjectScope> scope) {
    ObjectHandles handles;
    Bracket(nullptr, [&] {
        const ObjectScope usual =
            WhoIsLoggedIn() == LoginState::User ? ObjectScope::All : ObjectScope::Public;
        for (const ObjectKind kind : kinds) {
            ObjectIdList ids;
            m_token->EnumerateObjects(kind, &ids, scope.value_or(usual));
            for (const auto& id : ids) {
                handles.push_back(LoadOrRefresh(kind, *id));
            }
        }
    });
    return handles;
}

ObjectHandles Host::List(ObjectKind kind, std::optional<ObjectScope> scope) {
    const auto hold = HoldObjects();
    return ListHeld({&kind, 1}, scope);
}

ObjectHandles Host::List() {
    const auto hold = HoldObjects();
    return ListHeld(kAllKinds, {});
}

std::vector<std::string> Host::LabelsOf(std::span<const ObjectKind> kinds) {
    const auto hold = HoldObjects();
    std::vector<std::string> labels;
    for (const ObjectHandle handle : ListHeld(kinds, {})) {
        labels.push_back(LabelOf(ObjectAt(handle)));
    }
    std::ranges::sort(labels);
    return labels;
}

std::vector<std::string> Host::Labels(ObjectKind kind) {
    return LabelsOf({&kind, 1});
}

std::vector<std::string> Host::Labels() {
    return LabelsOf(kAllKinds);
}

ObjectHandle Host::Find(ObjectKind kind, std::string_view label) {
    const auto hold = HoldObjects();
    for (const ObjectHandle handle : ListHeld({&kind, 1}, {})) {
        if (LabelOf(ObjectAt(handle)) == label) {
            return handle;
        }
    }
    throw ckeObjectHandleInvalid{};
}

Bytes Host::Get(ObjectHandle handle, CK_ATTRIBUTE_TYPE type) {
    const auto hold = HoldObjects();
    Object& object = Visible(handle);
    Refresh(object);
    if (!object.IsValueAvailable(&object.Entry(type)) || (type == CKA_VALUE && object.IsSet(CKA_SENSITIVE))) {
        throw ckeAttributeSensitive{};
    }
    return object.Value(type);
}

std::string Host::Label(ObjectHandle handle) {
    const Bytes label = Get(handle, CKA_LABEL);
    return {label.begin(), label.end()};
}

void Host::Update(ObjectHandle handle, const Attributes& changes) {
    const auto hold = HoldObjects();
    Object& object = Visible(handle);
    for (const Attribute& change : changes) {
        if (object.FindAttribute(change.type) != nullptr && !IsChangeable(object.GetKind(), change.type)) {
            throw ckeAttributeReadOnly{};
        }
    }
    if (!object.onToken) {
        std::ranges::for_each(changes, [&](const Attribute& change) { object.Set(change); });
        return;
    }
    RequireWritable(*m_token);
    // A bracket that names the object writes to its file, so make sure first that it still has one.
    Refresh(object);
    const std::vector<CK_ATTRIBUTE> records = ToCryptoki(changes);
    Bracket(&object, [&] {
        m_token->RefreshObject(&object, true);
        m_token->SetAttributeValue(&object, nullptr, records.data(), static_cast<u32>(records.size()),
                                   &m_factory);
    });
}

void Host::Destroy(ObjectHandle handle) {
    const auto hold = HoldObjects();
    Object& object = Visible(handle);
    if (object.onToken) {
        RequireWritable(*m_token);
        Bracket(nullptr, [&] {
            m_token->RefreshObject(&object, false);
            m_token->DestroyObject(nullptr, nullptr, &object);
        });
    }
    m_token->Objects().Remove(handle);
}

}  // namespace valcora::sim
