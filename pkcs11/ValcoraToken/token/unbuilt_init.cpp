// Operations of initialisation that are not built yet.
#include "token/admin/user_credentials.h"
#include "token/policy/policy_record.h"
#include "token/valcora_token.h"

namespace valcora {

void ValcoraToken::InitToken(const u8*, u32, const u8*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::InitPIN(const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::InitPINWithMethod(const u8*, u32, u8) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::InitPINWithMethodEx(const u8*, u32, u8, u8) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::SetPIN(const u8*, u32, const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void CreateUserCredentials(ValcoraCardAPI&, u8, ByteView) {
    throw ckeFunctionNotSupported{};
}

void writePinComp(ValcoraToken&, PinComp*, u32) {
    throw ckeFunctionNotSupported{};
}

void readPinComp(ValcoraToken&, PinComp*, u32, PolicyOrder) {
    throw ckeFunctionNotSupported{};
}

}  // namespace valcora
