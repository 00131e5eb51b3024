// The two change counters, served from the token's and the reader's copies where those allow.
#include "token/cache/card_mod_folder.h"
#include "token/valcora_token.h"

namespace valcora {

void ValcoraToken::CreateCardModFolder(u32 objectChangeCounter) {
    CreateCardModuleFiles(Card(), m_authMode, CardModFiles::All, objectChangeCounter);
    RememberObjectChangeCounter(objectChangeCounter);
    SharedMemory().Image().pinChangeCounterValid = 0;
}

u32 ValcoraToken::ReadObjectChangeCounter(CounterSource source) {
    SelectOrCreateCardModFolder(Card(), m_authMode, CardModFiles::All);
    const SharedMemoryImage& shared = SharedMemory().Image();
    if (source == CounterSource::AnyCopy) {
        if (m_useCachedChangeCounter && m_objectChangeCounterValid) {
            return m_objectChangeCounter;
        }
        if (!m_useCachedChangeCounter && shared.objectChangeCounterValid != 0) {
            m_objectChangeCounter = shared.objectChangeCounter;
            m_objectChangeCounterValid = true;
            return m_objectChangeCounter;
        }
    }
    RememberObjectChangeCounter(ReadCardObjectChangeCounter(Card()));
    return m_objectChangeCounter;
}

// A write that reports a failure may still have reached the card, so no copy is trusted meanwhile.
void ValcoraToken::WriteObjectChangeCounter(u32 value) {
    SelectOrCreateCardModFolder(Card(), m_authMode, CardModFiles::All);
    m_objectChangeCounterValid = false;
    SharedMemory().Image().objectChangeCounterValid = 0;
    WriteCardObjectChangeCounter(Card(), value);
    RememberObjectChangeCounter(value);
}

u8 ValcoraToken::ReadPinChangeCounter() {
    SelectOrCreateCardModFolder(Card(), m_authMode, CardModFiles::All);
    SharedMemoryImage& shared = SharedMemory().Image();
    if (shared.pinChangeCounterValid == 0) {
        shared.pinChangeCounter = ReadCardPinChangeCounter(Card());
        shared.pinChangeCounterValid = 1;
    }
    return shared.pinChangeCounter;
}

void ValcoraToken::WritePinChangeCounter(u8 value) {
    SelectOrCreateCardModFolder(Card(), m_authMode, CardModFiles::All);
    SharedMemoryImage& shared = SharedMemory().Image();
    shared.pinChangeCounterValid = 0;
    WriteCardPinChangeCounter(Card(), value);
    shared.pinChangeCounter = value;
    shared.pinChangeCounterValid = 1;
}

void ValcoraToken::AdvancePinChangeCounter() {
    const auto next = static_cast<u8>(ReadPinChangeCounter() + 1);
    WritePinChangeCounter(next);
    m_pinChangeCounterAtLogin = next;
}

void ValcoraToken::InvalidateSharedCopies() {
    SharedMemory().InvalidateAll();
    m_objectChangeCounterValid = false;
}

void ValcoraToken::RememberObjectChangeCounter(u32 value) {
    m_objectChangeCounter = value;
    m_objectChangeCounterValid = true;
    SharedMemoryImage& shared = SharedMemory().Image();
    shared.objectChangeCounter = value;
    shared.objectChangeCounterValid = 1;
}

}  // namespace valcora
