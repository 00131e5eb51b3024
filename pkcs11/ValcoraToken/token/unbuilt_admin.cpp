// Operations of the settings that are not built yet.
#include "token/valcora_token.h"

namespace valcora {

void ValcoraToken::RemoveCardApplication() {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::WritePinComp(PinComp*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::ReadPinComp(PinComp*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::SetUserMustChange() {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::SetUserMustChangeAfterUnlock(const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::SetDeltaInDays(const u32*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::SetDeltaInMinutes(const u32*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::GetUserPinStatus(u8*, const u32*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::VerifySOPin(const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::GetVerificationType(u8*, const u32*, bool) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::SetVerificationType(const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::GetCachedCredentials(u8*, u32*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::IsPinCacheExpired(u8*, const u32*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::ResetUserKeyTypeToPin() {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::GetCardInfo(CardInfo*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::SetWriteProtected() {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::FileExists(u8*, const u32*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::GetEnrolledFingerCount(u8*, const u32*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::GetCardAppValue(u8*, u32*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::SetCardAppValue(const u8*, u32) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::GetObjectChangeCounter(u32*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::EnableCachedChangeCounter() {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::DisableCachedChangeCounter() {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::IsTokenInitializedOnCard(u8*, const u32*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::QueryOptionalFeature81(u8*, const u32*) {
    throw ckeFunctionNotSupported{};
}

void ValcoraToken::QueryOptionalFeature82(u8*, const u32*) {
    throw ckeFunctionNotSupported{};
}

}  // namespace valcora
