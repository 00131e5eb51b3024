// The token base over a card half that only writes down what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "sim/host/object.h"
#include "tests/support/expect_ck.h"
#include "tests/support/sandbox.h"
#include "tests/token/bare_host.h"

namespace valcora::test {

// The overrides that stand for card work write a short word into one string, so a test compares a
// whole sequence at once. A login state shows as its number: 0 for the officer, 1 for the user, 2
// for nobody. ClearCachedCredentials sets a flag instead and does not show in the string.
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
        // The hook runs ahead of Record, so outside m_mutex and even when this call is set to
        // fail.
        if (duringCardLogout) {
            duringCardLogout();
        }
        Record("logout" + std::to_string(static_cast<u32>(previous)));
    }

    // The calls since this was last asked, each followed by a blank.
    std::string Calls() { return std::exchange(m_calls, {}); }

    // The key must equal the recorded word without its blank, such as logout1, and stays armed
    // until FailNothing. The lambda captures nothing, which lets it convert to a plain function
    // pointer.
    template <class Error>
    void Fail(const std::string& call) {
        m_failures[call] = [] { throw Error{}; };
    }
    void FailNothing() { m_failures.clear(); }

    bool credentialsCleared = false;
    std::function<void()> duringCardLogout;

private:
    void Record(const std::string& call) {
        const std::lock_guard lock{m_mutex};
        // Written before the failure is looked up, so a call that throws is still in the record.
        m_calls += call + ' ';
        if (const auto failure = m_failures.find(call); failure != m_failures.end()) {
            failure->second();
        }
    }

    std::mutex m_mutex;
    std::string m_calls;
    std::map<std::string, void (*)()> m_failures;
};

// An id of 0 makes a session object.
class BareObject final : public sim::Object {
public:
    BareObject(ObjectKind kind, u8 id, ObjectClass zone) : Object(kind) {
        onToken = id != 0;
        Set(sim::Flag(CKA_TOKEN, id != 0));
        Set(sim::Flag(CKA_PRIVATE, zone == ObjectClass::Private));
        if (id != 0) {
            SetObjectId(new ValcoraObjectId{id, zone});
        }
    }
};

class TokenBase : public ::testing::Test {
protected:
    TokenBase() { token.PretendReady(); }

    // The token is given a pointer to host, so host is declared first: it is built before the
    // token and destroyed after it.
    BareHost host;
    RecordingToken token{&host};
};

}  // namespace valcora::test
