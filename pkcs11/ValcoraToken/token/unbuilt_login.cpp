// Operations of the logins that are not built yet.
#include "token/auth/bio_bridge.h"
#include "token/auth/credentials_text.h"
#include "token/auth/pin_dialog.h"
#include "token/auth/random_pin.h"
#include "token/valcora_token.h"

namespace valcora {

void ValcoraToken::Login(CK_USER_TYPE, const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::Relogin(CK_USER_TYPE, const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::PrepareLogin(CK_USER_TYPE, const u8*, u32, ExchangeRecord*, bool*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::PrepareRelogin(CK_USER_TYPE, const u8*, u32, ExchangeRecord*, bool*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::LoginWithRequest(CK_USER_TYPE, const u8*, u32, ExchangeRecord*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::ReloginWithRequest(CK_USER_TYPE, const u8*, u32, ExchangeRecord*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::LoginWithCachedCredentials(u32, u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::VerifyEnrolledFinger(u8) {
    throw ckeFunctionNotSupported{};
}

void PinUiLogin(ExchangeRecord&) {
    throw ckeFunctionNotSupported{};
}

void PinUiInitPin(qenData&) {
    throw ckeFunctionNotSupported{};
}

void PinUiSetPin(qenData&) {
    throw ckeFunctionNotSupported{};
}

void PinUiLoginCleanup(ExchangeRecord&) {
    throw ckeFunctionNotSupported{};
}

void PinUiInitCleanup(qenData&) {
    throw ckeFunctionNotSupported{};
}

void PinUiVerifyError() {
    throw ckeFunctionNotSupported{};
}

void PinUiVerifyFailedError() {
    throw ckeFunctionNotSupported{};
}

void PinUiSetPinError() {
    throw ckeFunctionNotSupported{};
}

void RequireDialogSuccess(DialogStatus) {
    throw ckeFunctionNotSupported{};
}

i32 qenCardVerify(ExchangeRecord&) {
    throw ckeFunctionNotSupported{};
}

i32 qenCardInit(qenData&) {
    throw ckeFunctionNotSupported{};
}

bool CanEnrolFingers() {
    throw ckeFunctionNotSupported{};
}

SecureBytes EncodeCredentialsText(const CachedCredentials&) {
    throw ckeFunctionNotSupported{};
}

}  // namespace valcora
