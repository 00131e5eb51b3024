/*
 * Finds each dialog function by name in the PIN-prompt library and calls it. The login, cleanup
 * and error calls pass over a missing entry in silence, whereas the two that set a PIN throw.
 * RequireDialogSuccess turns the status that a dialog leaves into a return or an exception.
 */
#include "token/auth/pin_dialog.h"

#include "core/settings.h"
#include "token/auth/plugin_library.h"
#include "valcora/errors.h"
#include "valcora/plugins.h"

namespace valcora {
namespace {

constinit PluginLibrary pinPrompt{LoadPinDialogLibrary};

// False when the call was skipped.
template <class Signature, class... Arguments>
bool Call(const char* name, Arguments... arguments) {
    // The entry's type comes from the template argument alone, so each caller has to pair the name
    // with its own signature.
    auto* const entry = pinPrompt.EnsureLoaded() ? pinPrompt.Find<Signature>(name) : nullptr;
    if (entry != nullptr) {
        entry(arguments...);
    }
    return entry != nullptr;
}

}  // namespace

void PinUiLogin(ExchangeRecord& request) {
    request.status = DialogStatus::NotRun;
    Call<pin_prompt::Login>("qenLogin", &request);
}

void PinUiInitPin(qenData& data) {
    if (!Call<pin_prompt::InitPin>("qenInitPIN", &data)) {
        throw ckeFunctionFailed{};
    }
}

void PinUiSetPin(qenData& data, const std::function<void()>& beforeDialog) {
    // Call does not serve here, because beforeDialog has to run between finding the entry and
    // calling it.
    auto* const entry = pinPrompt.EnsureLoaded() ? pinPrompt.Find<pin_prompt::SetPin>("qenSetPIN") : nullptr;
    if (entry == nullptr) {
        throw ckeFunctionFailed{};
    }
    beforeDialog();
    entry(&data);
}

void PinUiLoginCleanup(ExchangeRecord& request) {
    Call<pin_prompt::LoginCleanup>("qenLoginCleanup", reinterpret_cast<u64>(&request));
}

void PinUiInitCleanup(qenData& data) {
    Call<pin_prompt::InitCleanup>("qenInitCleanup", &data);
}

void PinUiVerifyError() {
    Call<pin_prompt::VerifyError>("qenVerifyError");
}

void PinUiVerifyFailedError() {
    Call<pin_prompt::VerifyFailedError>("qenVerifyFailedError");
}

void PinUiSetPinError() {
    Call<pin_prompt::SetPinError>("qenSetPinError");
}

void RequireDialogSuccess(DialogStatus status) {
    switch (status) {
        case DialogStatus::Success:
            return;
        case DialogStatus::Cancelled:
            throw ckeFunctionCancelled{};
        case DialogStatus::DeviceRemoved:
            throw ckeDeviceRemoved{};
        // NotRun and ChangePin end here too, so a caller that accepts ChangePin tests for it
        // first, as RunOfficerDialog does.
        default:
            throw ckeFunctionFailed{};
    }
}

}  // namespace valcora
