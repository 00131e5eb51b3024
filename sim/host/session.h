// The host's session. The token sets its state, and owns it once it is open.
#pragma once

#include "valcora/host_objects.h"

namespace valcora::sim {

class HostSession final : public ISession {
public:
    HostSession() = default;
    ~HostSession() override {
        objects.RemoveIf([](const CHandleObject*) { return true; });
    }
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    bool IsReadWrite() const override { return (info.flags & CKF_RW_SESSION) != 0; }
    bool IsReadOnly() const override { return !IsReadWrite(); }
    void AttachToToken(IToken* owner) override { token = owner; }
    void SetState(CK_STATE state) override { info.state = state; }
    void SetSessionInfo(const CK_SESSION_INFO* newInfo) override { info = *newInfo; }

    IToken* token = nullptr;
    CK_SESSION_INFO info{};
};

}  // namespace valcora::sim
