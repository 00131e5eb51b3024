/*
 * Builds a token around one talker to the reader and tears it down again. The constructor gives
 * the talker's handle to the card API without connecting; the destructor ends a pending challenge
 * before it disconnects the card.
 */
#include "token/valcora_token.h"

#include "cardlib/flat/reader.h"
#include "token/objects/object_caches.h"

namespace valcora {

ValcoraToken::ValcoraToken(IHostSlot* hostSlot, const char* readerName)
    : ITokenBaseImp(hostSlot, card_key::kOfficer),
      m_sharedMemory(std::make_unique<CFSValcoraSharedMemory>(readerName)),
      m_objectCaches(std::make_unique<ObjectCaches>(*this)) {
    SetTokenInfo(BlankTokenInfo());
    if (TirelCreateTalker(readerName, &m_talker) != TirelResult::Ok) {
        throw ckeGeneralError{};
    }
    m_ownTalker.reset(m_talker);
    // Declared after m_ownTalker, the card API is destroyed before the talker whose handle it
    // holds.
    m_cardAPI = std::make_unique<ValcoraCardAPI>(m_talker);
}

ValcoraToken::~ValcoraToken() {
    // Waits for an operation that another thread is just finishing.
    std::optional<PlainHold> tokenLock;
    // A failed lock is ignored, so the teardown below runs regardless.
    IgnoringAllErrors([&] { tokenLock.emplace(*this); });
    EndPendingChallenge();
    DisconnectCard();
}

void ValcoraToken::TalkerDeleter::operator()(TirelTalkerHandle talker) const noexcept {
    TirelDestroyTalker(talker);
}

void ValcoraToken::ResetAdminFiles() {
    m_objectCaches->InvalidateAdminFiles();
}

u32 ValcoraToken::ReadMaxAttributeUpdateSize() {
    return CardCapabilities::Read(Card()).MaxAttributeUpdateSize();
}

}  // namespace valcora
