// The stand-in for pinEntryUi.dll. The WITHOUT_* macros make its variants that lack entry points.
#include "sim/plugins/pin_prompt/dialogs.h"

namespace valcora::sim {
namespace {

PromptScript g_script;

PromptScript& Called(const char* entryPoint) {
    g_script.calls.emplace_back(entryPoint);
    return g_script;
}

}  // namespace

extern "C" {

PLUGIN_EXPORT PromptScript* simScript() {
    return &g_script;
}

#ifndef WITHOUT_DIALOGS
PLUGIN_EXPORT void qenLogin(ExchangeRecord* request) {
    PlayLogin(Called(__func__), *request);
}

PLUGIN_EXPORT void qenInitPIN(qenData* data) {
    PlayInitPin(Called(__func__), *data);
}

PLUGIN_EXPORT void qenSetPIN(qenData* data) {
    PlaySetPin(Called(__func__), *data);
}
#endif

#ifndef WITHOUT_NOTICES
PLUGIN_EXPORT i32 qenLoginCleanup(u64 requestAddress) {
    Called(__func__).cleanedUpRequest = requestAddress;
    return 0;
}

PLUGIN_EXPORT void qenInitCleanup(qenData* /*data*/) {
    Called(__func__);
}

PLUGIN_EXPORT i32 qenVerifyError() {
    Called(__func__);
    return 0;
}

PLUGIN_EXPORT void qenVerifyFailedError() {
    Called(__func__);
}

PLUGIN_EXPORT i32 qenSetPinError() {
    Called(__func__);
    return 0;
}
#endif

}  // extern "C"

}  // namespace valcora::sim
