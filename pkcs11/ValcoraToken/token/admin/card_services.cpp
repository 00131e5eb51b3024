// What the host may ask about the card, and the few things besides the policy that it may set.
#include <algorithm>
#include <array>

#include "core/arguments.h"
#include "token/admin/card_info.h"
#include "token/card_files.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

constexpr u16 kCardAppValueSize = 8;

FIDInDFPathFID CardAppValuePath() {
    return {card_file::kTokenSupplement, card_folder::kApplication};
}

void CreateCardAppValueFile(ICardAPI& card, u8 authMode, ByteView value) {
    CreateFileWith(card, CardAppValuePath(), ValcoraEFAccessCondition{EFAccess::OfficerWrites, authMode},
                   value);
}

}  // namespace

void ValcoraToken::GetCardInfo(CardInfo* info) {
    RequireCard();
    RequireNonNull(info);
    WithOperation(Verify::Yes, Clear::Yes, [&] { FillCardInfo(Card(), *info); });
}

void ValcoraToken::SetWriteProtected() {
    RequireCard();
    WithOperation(Verify::Yes, Clear::Yes,
                  [&] { SetTokenFlags(ChangeStoredTokenFlags(Card(), CKF_WRITE_PROTECTED, 0)); });
}

void ValcoraToken::FileExists(u8* buffer, const u32* length) {
    RequireCard();
    RequireRoom(buffer, length, sizeof(u16));
    const ShortFID file{ByteReader{{buffer, *length}}.U16()};
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        const bool exists = IgnoringCardErrors([&] {
            Card().SelectMF();
            Card().SelectEF(file, nullptr);
        });
        *buffer = exists ? 1 : 0;
    });
}

void ValcoraToken::GetEnrolledFingerCount(u8* count, const u32* length) {
    RequireCard();
    RequireRoom(count, length, 1);
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        std::array<bool, ICardAPI::kFingerCount> enrolled{};
        if (auth_mode::UsesFinger(m_authMode) && HasTokenFlag(CKF_USER_PIN_INITIALIZED)) {
            Card().GetEnrolledFingers(enrolled.data());
        }
        *count = static_cast<u8>(std::ranges::count(enrolled, true));
    });
}

void ValcoraToken::GetCardAppValue(u8* value, u32* length) {
    RequireCard();
    RequireNonNull(length);
    RequireSize(value, *length, kCardAppValueSize);
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        // One byte more shows a file that is too long.
        const Bytes stored = ReadFileBytes(Card(), CardAppValuePath(), 0, kCardAppValueSize + 1);
        if (stored.size() > kCardAppValueSize) {
            throw ckeArgumentsBad{};
        }
        std::ranges::copy(stored, value);
        *length = LengthOf(stored);
        m_cardAppValue = {};
        std::ranges::copy(stored, m_cardAppValue.begin());
    });
}

void ValcoraToken::SetCardAppValue(const u8* value, u32 length) {
    static_assert(sizeof m_cardAppValue == kCardAppValueSize);
    RequireCard();
    if (length != kCardAppValueSize) {
        throw ckeDataLenRange{};
    }
    RequireNonNull(value);
    const ByteView bytes{value, length};
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        if (!IgnoringCardErrors([&] { UpdateFileBytes(Card(), CardAppValuePath(), 0, bytes); })) {
            CreateCardAppValueFile(Card(), m_authMode, bytes);
        }
        std::ranges::copy(bytes, m_cardAppValue.begin());
    });
}

void ValcoraToken::GetObjectChangeCounter(u32* counter) {
    RequireNonNull(counter);
    WithOperation(Verify::No, Clear::No, [&] {
        IgnoringCardErrors([&] { *counter = ReadObjectChangeCounter(CounterSource::Card); });
    });
}

void ValcoraToken::EnableCachedChangeCounter() {
    WithOperation(Verify::No, Clear::No, [&] { m_useCachedChangeCounter = true; });
}

void ValcoraToken::DisableCachedChangeCounter() {
    WithOperation(Verify::No, Clear::No, [&] { m_useCachedChangeCounter = false; });
}

void ValcoraToken::IsTokenInitializedOnCard(u8* initialized, const u32* length) {
    RequireCard();
    RequireRoom(initialized, length, 1);
    WithOperation(Verify::Yes, Clear::Yes, [&] { *initialized = IsTokenInitialized() ? 1 : 0; });
}

void ValcoraToken::QueryOptionalFeature(u8* offered, const u32* length) const {
    RequireCard();
    RequireRoom(offered, length, 1);
    *offered = 0;
}

}  // namespace valcora
