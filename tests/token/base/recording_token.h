// The token base over a card half that only writes down what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "tests/support/expect_ck.h"
#include "tests/support/sandbox.h"
#include "tests/token/bare_host.h"

namespace valcora::test {

class RecordingToken final : public OpenToken {
public:
    explicit RecordingToken(IHostSlot* slot) : OpenToken(slot, UniqueName("Reader").c_str()) {}

    void ClearCachedCredentials() noexcept override { credentialsCleared = true; }
    void BeginTokenTransaction(bool verify, bool checkExpiry) override {
        Record(std::string{"begin"} + (verify ? "+verify" : "") + (checkExpiry ? "+expiry" : ""));
    }
    void EndTokenTransaction(bool clear) override { Record(clear ? "end+clear" : "end"); }
    void EndTokenTransactionNoClear() override { Record("end-only"); }
    void WriteObjectBusyFlag(ObjectKind /*kind*/, const IObjectId* /*id*/, u8 value) override {
        Record("busy" + std::to_string(value));
    }
    void CardLogout(LoginState previous) override {
        Record("logout" + std::to_string(static_cast<u32>(previous)));
    }

    // The calls since this was last asked, each followed by a blank.
    std::string Calls() { return std::exchange(m_calls, {}); }

    template <class Error>
    void Fail(const std::string& call) {
        m_failures[call] = [] { throw Error{}; };
    }
    void FailNothing() { m_failures.clear(); }

    bool credentialsCleared = false;

private:
    void Record(const std::string& call) {
        const std::lock_guard lock{m_mutex};
        m_calls += call + ' ';
        if (const auto failure = m_failures.find(call); failure != m_failures.end()) {
            failure->second();
        }
    }

    std::mutex m_mutex;
    std::string m_calls;
    std::map<std::string, void (*)()> m_failures;
};

class BareEntry final : public PKCSAttributeEntry {
public:
    BareEntry(CK_ATTRIBUTE_TYPE type, u32 room) {
        attribute.type = type;
        reservedSize = room;
    }
    void SetValue(const void* /*value*/, u32 length) override {
        reservedSize = std::max(reservedSize, length);
    }
    bool DoesNotFit(u32 length) const override { return length > reservedSize; }
};

class BareObject final : public IPKCSObject {
public:
    // An id of 0 makes a session object.
    BareObject(ObjectKind kind, u8 id, ObjectClass zone) : m_kind(kind), m_id(id, zone) { onToken = id != 0; }

    PKCSAttributeEntry* FindAttribute(CK_ATTRIBUTE_TYPE type) override {
        const auto found = std::ranges::find_if(entries, [&](auto* e) { return e->attribute.type == type; });
        return found == entries.end() ? nullptr : *found;
    }
    void SetAttribute(PKCSAttributeEntry* entry, IToken*, const void* value, u32 length, bool, bool,
                      bool) override {
        entry->SetValue(value, length);
    }
    AttributePosition AttributesBegin() override { return entries.begin(); }
    AttributePosition AttributesEnd() override { return entries.end(); }
    u32 GetStoredSize() override { return 0; }
    bool IsValueAvailable(const PKCSAttributeEntry*) override { return true; }
    bool IsTokenObject() override { return onToken; }
    void SetLoaded(bool) override {}
    void SetPublicId(bool) override {}
    bool IsPublic() override { return m_id.IsPublic(); }
    bool IsSorvekObject() override { return m_id.IsVendorObject(); }
    bool IsPrivate() override { return m_id.IsPrivate(); }
    ObjectKind GetKind() override { return m_kind; }
    void SetKind(ObjectKind) override {}
    IObjectId* GetObjectId() override { return onToken ? &m_id : nullptr; }
    void SetObjectId(IObjectId*) override {}
    IObjectVersionData* GetVersionData() override { return nullptr; }
    void SetVersionData(IObjectVersionData*) override {}
    bool AcceptsValueLength() override { return false; }
    void SetValueLength(u32) override {}
    u32 GetValueLength() override { return 0; }

    AttributeList entries;

private:
    ObjectKind m_kind;
    ValcoraObjectId m_id;
};

class TokenBase : public ::testing::Test {
protected:
    TokenBase() { token.PretendReady(); }

    BareHost host;
    RecordingToken token{&host};
};

}  // namespace valcora::test
