// Meeting a card, and forgetting it.
#include <algorithm>

#include "cardapi/data_objects.h"
#include "cardlib/flat/reader.h"
#include "core/card_recognition.h"
#include "core/log.h"
#include "core/settings.h"
#include "token/card_files.h"
#include "token/objects/object_caches.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

constexpr std::array<u8, 18> kFixedAtr{0x3B, 0xD7, 0x18, 0x00, 0x81, 0xB1, 0x80, 0x7D, 0x1F,
                                       0x03, 0x80, 0x51, 0x00, 0x61, 0x90, 0x30, 0x30, 0x3E};
constexpr u32 kMaxAtrSize = 36;
constexpr u32 kTicketKeyBits = 1024;

}  // namespace

void ValcoraToken::Connect(bool useCachedChangeCounter) {
    const bool finished = IgnoringAllErrors([&] {
        const PlainHold tokenLock{*this};
        if (!m_hostSlot->IsCardPresent()) {
            m_tokenState = TokenState::NotReady;
            return;
        }
        if (IgnoringCardErrors([&] { CheckFixedAtr(); })) {
            m_cardFamily = CardFamily::FixedAtr;
            return;
        }
        UndoingOnFailure(
            [&] {
                CheckCardRecognized();
                m_cardFamily = CardFamily::Valcora;
                ConnectCard();
            },
            [&] { DisconnectCard(); });
        m_applicationSelected = false;
        m_tokenState =
            WithOperation(Verify::Yes, Clear::Yes, [&] { return ReadCard(useCachedChangeCounter); });
    });
    if (!finished) {
        m_tokenState = TokenState::NotReady;
    }
}

TokenState ValcoraToken::ReadCard(bool useCachedChangeCounter) {
    // Early cards have no application to select.
    m_applicationSelected = IgnoringCardErrors([&] { Card().SelectApplication(); });
    m_connected = true;
    m_useCachedChangeCounter = useCachedChangeCounter;
    return UndoingOnFailure(
        [&] {
            Card().ForgetTransportPinRefusal();
            ReadCardSettings();
            return ReadToken();
        },
        [&] {
            // A blank card ends here, and the host still wants to show what it is.
            TokenInfoRecord record = TokenInfo();
            DescribeCard(record, m_cardSerial);
            SetTokenInfo(record);
        });
}

void ValcoraToken::ReadCardSettings() {
    m_cardSerial = ReadCardSerial(Card());
    m_cardAppValue = {};
    IgnoringCardErrors([&] {
        ReadFilePadded(Card(), FIDInDFPathFID{card_file::kTokenSupplement, card_folder::kApplication}, 0,
                       m_cardAppValue);
    });
    m_cardSecureMode = ReadRawRsaDisabledFlag(Card());
    m_cardCapabilityFlags = CardCapabilities::Read(Card()).Head().value_or(m_cardCapabilityFlags);
    m_authMode = Card().GetAuthMode();
    DropTicketKey();
    ConfigureCardAPI();
}

TokenState ValcoraToken::ReadToken() {
    TokenInfoRecord record = ReadTokenRecord(Card());
    const Bytes cardType = ReadFileBytes(
        Card(), FIDInDFPathFID{card_file::kTokenInfo, card_folder::kApplication}, kCardTypeOffset, 1);
    if (!cardType.empty()) {
        m_cardType = cardType.front();
    }
    SetTokenInfo(record);

    const bool initialized = HasTokenFlag(CKF_TOKEN_INITIALIZED);
    if (initialized) {
        PutObjectFilesUnderTheirRules();
        RecoverPublicFolder();
    }
    ReadLabelFile(record.label);
    SetTokenInfo(record);
    return initialized ? TokenState::Ready : TokenState::NotReady;
}

// A creation cut between a new file or key and its folder's activation leaves it in the state in which the
// card counts none of its rules: anybody could write the file, or compute with the key. Anybody may activate
// the zones, and this ends that at the first connection. The clean-up of the object's pending id then removes
// it, since a creation writes the last of its file only after that activation.
void ValcoraToken::PutObjectFilesUnderTheirRules() {
    for (const char* zone : {card_folder::kPublic, card_folder::kPrivate, card_folder::kSorvek}) {
        // A card made by other software may keep its zones to itself; its files are then as it made them.
        IgnoringCardErrors([&] { Card().ActivateDF(StringFID{zone}); });
    }
}

void ValcoraToken::ConfigureCardAPI() {
    if (m_ticketRsaKey == nullptr) {
        auto key = std::make_unique<CryptoServices::CCryptoRSA>();
        key->GenerateKeyPair(kTicketKeyBits);
        m_ticketRsaKey = std::move(key);
    }
    Card().Configure(m_authMode, m_cardSecureMode, m_cardCapabilityFlags, m_ticketRsaKey.get());
}

void ValcoraToken::DropTicketKey() noexcept {
    Card().m_ticketKey = nullptr;
    m_ticketRsaKey.reset();
}

// A card that was reset may be another one, and the PIN would cost a try of its key: it goes only to the
// card of the connection.
void ValcoraToken::PresentTransportKey() {
    if (Card().HasRefusedTransportPin() || Card().MayHoldTransportKey()) {
        return;
    }
    // The command that needs the key fails next.
    IgnoringCardErrors([&] {
        RequireCardOfLogin();
        Card().PresentTransportKey();
    });
}

void ValcoraToken::Invalidate(u32 version) {
    // From the start, so that no login can put back what has just been dropped.
    const WholeTokenHold hold{*this};
    WithHostCardLock([&] {
        HostCardCache().PutBioTicketLength(0);
        HostCardCache().PutPinTicketLength(0);
    });
    {
        const PlainHold block{SharedMemory()};
        InvalidateSharedCopies();
    }
    // The card has usually gone by now.
    IgnoringAllErrors([&] { CardLogout(m_loginState); });

    m_tokenState = TokenState::Invalidated;
    CloseAllSessions();
    ForgetCard();
    m_hostSlot->version = version;
    LogHeaded("\n=========== ValcoraToken::Invalidate - END: m_version = ", version);
}

void ValcoraToken::ForgetCard() noexcept {
    SetTokenInfo(BlankTokenInfo());
    m_useCachedChangeCounter = false;
    m_objectChangeCounterValid = false;
    m_cardSerial = {};
    m_transaction.Forget();
    m_cardAppValue = {};
    m_cardCapabilityFlags = 0;
    m_connected = false;
    m_objectCaches->InvalidateHashFiles();
    m_objectCaches->InvalidateAdminFiles();
    DropTicketKey();
    DisconnectCard();
}

Bytes ValcoraToken::ReadAtr() {
    Bytes atr(kMaxAtrSize);
    u32 length = kMaxAtrSize;
    m_lastTalkerResult = TirelGetATR(m_talker, atr.data(), &length);
    if (m_lastTalkerResult != TirelResult::Ok) {
        throw ckeTokenNotRecognized{};
    }
    atr.resize(length);
    return atr;
}

void ValcoraToken::CheckFixedAtr() {
    if (!std::ranges::equal(ReadAtr(), kFixedAtr)) {
        throw ckeTokenNotRecognized{};
    }
}

void ValcoraToken::CheckCardRecognized() {
    RequireSupportedAtr(ReadAtr());
}

void ValcoraToken::ConnectCard() {
    if (!m_cardConnected) {
        // Before the connection, so that a removal meanwhile counts against it, never for it.
        NoteTalkerResult(TirelGetCardEventCount(m_ownTalker.get(), &m_cardEventCount));
        m_transaction.Forget();
        NoteTalkerResult(TirelConnect(m_talker, TirelLib::kProtocolT1, true));
        TirelSetMaxTransmitSizes(m_talker, kMaxTransmitSize, kMaxTransmitSize);
        m_cardConnected = true;
    }
}

void ValcoraToken::DisconnectCard() noexcept {
    if (std::exchange(m_cardConnected, false)) {
        m_lastTalkerResult = TirelDisconnect(m_talker);
    }
}

void ValcoraToken::MarkServiceDown() {
    TirelMarkServiceDown(m_ownTalker.get());
}

u64 ValcoraToken::GetCardHandle() {
    u64 handle = 0;
    NoteTalkerResult(TirelGetCardHandle(m_talker, &handle));
    return handle;
}

u64 ValcoraToken::GetCardContext() {
    u64 context = 0;
    NoteTalkerResult(TirelGetContext(m_talker, &context));
    return context;
}

void ValcoraToken::NoteTalkerResult(TirelResult result) {
    m_lastTalkerResult = result;
    if (result != TirelResult::Ok) {
        throw ckeFunctionFailed{};
    }
}

}  // namespace valcora
