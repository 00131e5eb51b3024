// What InitPIN has to do, decided from the caller's request and the state of the user's credentials.
#pragma once

#include <array>
#include <optional>

#include "core/bytes.h"
#include "valcora/dialog_records.h"

namespace valcora {

// 1 for each finger that is meant.
using FingerFlags = std::array<u8, kFingerCount>;

struct InitPinRequest {
    std::optional<ByteView> pin;
    std::optional<u8> method;  // An auth_mode, in place of the card's verification type.
    bool force = false;
    bool unblockOnly = false;
};

struct UserCredentialState {
    u8 method;
    u8 pinTries;
    u8 fingerTries;
    u8 maxFingers;
    bool pinCanBeUnblocked;
    bool initialized;  // Until then the PIN is a random one.
};

struct InitPinPlan {
    enum class PinStep { None, WithoutDialog, Dialog };
    enum class FingerStep { None, Unblock, Enrol };

    PinStep pinStep;
    FingerStep fingerStep;
    bool pinBlocked;
    bool fingersBlocked;
    u8 maxFingers;
};

// ckeArgumentsBad when the request leaves nothing to do for a user who has only a PIN.
InitPinPlan MakeInitPinPlan(const InitPinRequest& request, const UserCredentialState& state);

}  // namespace valcora
