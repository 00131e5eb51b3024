// The two change counters. Any process of the session can write the reader's copies, so what decides whether
// a handle still names its object, or whether a kept PIN may be presented, comes from the card: read once in
// a card transaction, which keeps the other processes away until it ends. Listings and loads take the copies
// where the transaction has not read the card.
#include <utility>

#include "cardapi/card_layout.h"
#include "token/cache/card_mod_folder.h"
#include "token/valcora_token.h"

namespace valcora {

void ValcoraToken::CreateCardModFolder(CardCounters counters) {
    m_transaction.CounterFileReplaced();
    CreateCardModuleFiles(Card(), m_authMode, CardModFiles::All, counters);
    RememberObjectChangeCounter(counters.objects);
    SharedMemory().Image().pinChangeCounterValid = 0;
}

// A folder made just now replaces the file that was read before. Only a finished token gets one here: a card
// whose token is unfinished has been wiped by an initialisation, which makes the folder with the counters
// that it carries over. One made here would start the PIN-change counter at 0, which a login of the old token
// that is kept elsewhere may have seen, and that login would present its PIN to the new token's keys.
void ValcoraToken::SelectCounterFolder() {
    ValcoraCardAPI& card = Card();
    if (IgnoringCardErrors([&] { card.SelectDF(StringFID{card_folder::kCardModule}); })) {
        return;
    }
    bool finished = false;
    card.IgnoringMissingFile([&] { finished = IsTokenInitialized(); });
    if (!finished) {
        throw ckeTokenNotRecognized{};
    }
    card.SelectDF(StringFID{card_folder::kPublic});
    CreateCardModuleFiles(card, m_authMode, CardModFiles::All, {});
    m_transaction.CounterFileReplaced();
}

CardCounters ValcoraToken::CountersOnCard() {
    if (const std::optional<CardCounters>& reading = m_transaction.Reading()) {
        return *reading;
    }
    const CardCounters read = ReadCardCounters(Card());
    RememberObjectChangeCounter(read.objects);
    SharedMemoryImage& shared = SharedMemory().Image();
    shared.pinChangeCounter = read.pins;
    shared.pinChangeCounterValid = 1;
    m_transaction.CountersRead(read);
    return read;
}

u32 ValcoraToken::ReadObjectChangeCounter(CounterSource source) {
    SelectCounterFolder();
    if (source == CounterSource::AnyCopy && !m_transaction.Reading()) {
        const SharedMemoryImage& shared = SharedMemory().Image();
        if (m_useCachedChangeCounter && m_objectChangeCounterValid) {
            return m_objectChangeCounter;
        }
        if (!m_useCachedChangeCounter && shared.objectChangeCounterValid != 0) {
            m_objectChangeCounter = shared.objectChangeCounter;
            m_objectChangeCounterValid = true;
            return m_objectChangeCounter;
        }
    }
    return CountersOnCard().objects;
}

// The file takes writes from the officer or the user, and otherwise from the transport key. A transaction
// that has read the counters from the card has found the folder there, and nobody else can have deleted it
// since; the write names the file by its path.
void ValcoraToken::OpenCounterFile() {
    if (!m_verifiedInTransaction && !CardKeepsOfficerVerified()) {
        PresentTransportKey();
    }
    if (!m_transaction.Reading()) {
        SelectCounterFolder();
    }
}

// A write that reports a failure may still have reached the card, so no copy is trusted meanwhile.
void ValcoraToken::WriteObjectChangeCounter(u32 value) {
    OpenCounterFile();
    const std::optional<CardCounters> read = m_transaction.CountersToBeWritten();
    m_objectChangeCounterValid = false;
    SharedMemory().Image().objectChangeCounterValid = 0;
    WriteCardObjectChangeCounter(Card(), value);
    RememberObjectChangeCounter(value);
    if (read) {
        m_transaction.CountersRead({.objects = value, .pins = read->pins});
    }
}

u8 ValcoraToken::ReadPinChangeCounter() {
    SelectCounterFolder();
    return CountersOnCard().pins;
}

// Other software that erases the token knows nothing of the copies that this library saves, so the next
// token's PIN-change counter may come back to what a login of the old one saw. The new folder's card id has
// random bytes of its own.
std::optional<u8> ValcoraToken::PinChangeCounterOfLogin() {
    ValcoraCardAPI& card = Card();
    std::optional<u8> pins;
    card.IgnoringMissingFile([&] {
        card.SelectDF(StringFID{card_folder::kCardModule});
        pins = CountersOnCard().pins;
    });
    if (pins && ReadCardIdOfFolder() != m_cardIdAtLogin) {
        pins.reset();
    }
    return pins;
}

void ValcoraToken::NoteFolderOfLogin() {
    m_pinChangeCounterAtLogin = ReadPinChangeCounter();
    m_cardIdAtLogin = ReadCardIdOfFolder();
}

Bytes ValcoraToken::ReadCardIdOfFolder() {
    Bytes id;
    Card().IgnoringMissingFile([&] { id = ReadCardIdFile(Card()); });
    return id;
}

void ValcoraToken::WritePinChangeCounter(u8 value) {
    OpenCounterFile();
    const std::optional<CardCounters> read = m_transaction.CountersToBeWritten();
    SharedMemoryImage& shared = SharedMemory().Image();
    shared.pinChangeCounterValid = 0;
    WriteCardPinChangeCounter(Card(), value);
    shared.pinChangeCounter = value;
    shared.pinChangeCounterValid = 1;
    if (read) {
        m_transaction.CountersRead({.objects = read->objects, .pins = value});
    }
}

void ValcoraToken::AdvancePinChangeCounter() {
    const auto next = static_cast<u8>(ReadPinChangeCounter() + 1);
    WritePinChangeCounter(next);
    m_pinChangeCounterAtLogin = next;
}

void ValcoraToken::InvalidateSharedCopies() {
    SharedMemory().InvalidateAll();
    m_objectChangeCounterValid = false;
    m_transaction.CounterFileReplaced();
}

void ValcoraToken::RememberObjectChangeCounter(u32 value) {
    m_objectChangeCounter = value;
    m_objectChangeCounterValid = true;
    SharedMemoryImage& shared = SharedMemory().Image();
    shared.objectChangeCounter = value;
    shared.objectChangeCounterValid = 1;
}

}  // namespace valcora
