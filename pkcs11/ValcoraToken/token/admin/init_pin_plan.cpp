#include "token/admin/init_pin_plan.h"

#include <algorithm>

#include "cardapi/card_layout.h"

namespace valcora {
namespace {

using PinStep = InitPinPlan::PinStep;
using FingerStep = InitPinPlan::FingerStep;

// Which credentials the call is about, and which of them the user is asked for.
struct Scope {
    u8 method;
    bool askPin = false;
    bool askFingers = false;
};

// A caller who names no PIN wants what is blocked repaired or, when nothing is, what is missing supplied.
Scope ScopeWithoutPin(const InitPinRequest& request, const UserCredentialState& state,
                      const InitPinPlan& plan) {
    if (plan.pinBlocked) {
        if (!plan.fingersBlocked && state.pinCanBeUnblocked) {
            return {.method = auth_mode::kPin, .askPin = true};
        }
        // A PIN that is lost for good leaves the user the fingers.
        const bool fingersInstead = state.method == auth_mode::kPinOrFinger && !plan.fingersBlocked;
        return {.method = state.method, .askPin = true, .askFingers = fingersInstead};
    }
    if (plan.fingersBlocked) {
        return {.method = auth_mode::kFinger, .askFingers = request.method.has_value()};
    }
    if (!state.initialized) {
        return {.method = state.method, .askPin = true, .askFingers = true};
    }
    if (state.method == auth_mode::kPin) {
        throw ckeArgumentsBad{};
    }
    return {.method = auth_mode::kFinger, .askFingers = true};
}

}  // namespace

InitPinPlan MakeInitPinPlan(const InitPinRequest& request, const UserCredentialState& state) {
    InitPinPlan plan{
        .pinStep = PinStep::None,
        .fingerStep = FingerStep::None,
        .pinBlocked = state.pinTries == 0 && auth_mode::UsesPin(state.method),
        .fingersBlocked = state.fingerTries == 0 && auth_mode::UsesFinger(state.method),
        .maxFingers = std::min<u8>(state.maxFingers, kFingerCount),
    };
    const Scope scope = request.pin ? Scope{state.method} : ScopeWithoutPin(request, state, plan);
    const auto asks = [&](bool needed) { return (needed || request.force) && !request.unblockOnly; };

    const bool pinGivenUp =
        plan.pinBlocked && !state.pinCanBeUnblocked && scope.method == auth_mode::kPinOrFinger;
    if (auth_mode::UsesPin(scope.method) && !pinGivenUp) {
        plan.pinStep = !request.pin && asks(scope.askPin) ? PinStep::Dialog : PinStep::WithoutDialog;
    }
    if (auth_mode::UsesFinger(scope.method) && plan.maxFingers != 0) {
        plan.fingerStep = asks(scope.askFingers) ? FingerStep::Enrol : FingerStep::Unblock;
    }
    return plan;
}

}  // namespace valcora
