/*
 * Checks card and token by throwing, and serves the token information and a size limit from
 * memory, with the flags kept apart from the rest of the record.
 */
#include "core/token_base.h"

namespace valcora {

bool ITokenBaseImp::CheckTokenPresent() {
    RequireCard();
    if (!IsTokenReady()) {
        throw ckeTokenNotRecognized{};
    }
    return true;
}

void ITokenBaseImp::RequireCard() const {
    if (!m_hostSlot->IsCardPresent()) {
        throw ckeTokenNotPresent{};
    }
}

void ITokenBaseImp::RequireSameCard() const {
    if ((HostCardCache().GetCardId() & IHostCardCache::kCardIdMask) != m_hostSlot->version) {
        throw ckeDeviceRemoved{};
    }
}

IHostCardCache& ITokenBaseImp::HostCardCache() const {
    if (m_hostSlot->cardCache == nullptr) {
        throw ckeGeneralError{};
    }
    return *m_hostSlot->cardCache;
}

TokenInfoRecord ITokenBaseImp::TokenInfo() const {
    TokenInfoRecord record = m_tokenInfo;
    // SetTokenFlags changes the atomic alone, so the flags inside the stored record may be out of
    // date.
    record.flags = m_tokenFlags;
    return record;
}

void ITokenBaseImp::SetTokenInfo(const TokenInfoRecord& record) {
    m_tokenInfo = record;
    m_tokenFlags = record.flags;
}

u32 ITokenBaseImp::GetMaxAttributeUpdateSize() {
    // A read that throws leaves this empty, so the next call asks the card again.
    if (!m_maxAttributeUpdateSize) {
        m_maxAttributeUpdateSize = ReadMaxAttributeUpdateSize();
    }
    return *m_maxAttributeUpdateSize;
}

}  // namespace valcora
