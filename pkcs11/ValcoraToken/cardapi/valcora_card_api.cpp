#include "cardapi/valcora_card_api.h"

#include "cardapi/card_codes.h"

namespace valcora {

void ValcoraCardAPI::Configure(u8 authMode, bool secureMode, u32 flags,
                               CryptoServices::CCryptoRSA* ticketKey) {
    m_authMode = authMode;
    m_secureMode = secureMode ? 1 : 0;
    m_flags = flags;
    m_ticketKey = ticketKey;
}

void ValcoraCardAPI::CheckStatusWord() const {
    if (Answered(card_status::kMemoryFull)) {
        throw ckeDeviceMemory{};
    }
    if (!Answered(card_status::kSuccess)) {
        throw ckeDeviceError{};
    }
}

void ValcoraCardAPI::Check(TirelResult result) {
    m_lastResult = result;
    CheckStatusWord();
}

bool ValcoraCardAPI::Answered(u16 status) const {
    return m_lastResult == TirelResult::Ok && m_lastSW == status;
}

void ValcoraCardAPI::Reserved10() {
    throw ckeFunctionNotSupported{};
}

void ValcoraCardAPI::Reserved25() {
    throw ckeFunctionFailed{};
}

void ValcoraCardAPI::Reserved51() {
    throw ckeFunctionNotSupported{};
}

void ValcoraCardAPI::Reserved94() {
    throw ckeFunctionFailed{};
}

void ValcoraCardAPI::Reserved95() {
    throw ckeFunctionFailed{};
}

}  // namespace valcora
