/*
 * Answers requests for token information, the label, the officer's status, challenges and random
 * bytes. Token information is built in two passes, from memory and then from the card, whose
 * answers overwrite the first. A challenge leaves its transaction open under a pending flag, and
 * the later answer takes that flag and ends the transaction.
 */
#include <algorithm>
#include <array>

#include "core/arguments.h"
#include "core/token_base.h"
#include "valcora/card_api.h"

namespace valcora {
namespace {

constexpr CK_FLAGS kConstantFlags = CKF_RNG | CKF_LOGIN_REQUIRED;
constexpr CK_ULONG kMaxSessions = 1000;
constexpr u8 kFirmwareWithFingerprints = 2;

constexpr u8 kOfficerHasPin = 1;
constexpr u8 kOfficerHasKey = 2;
constexpr u32 kOfficerStatusSize = 2;

constexpr u32 kMaxChallengeSize = 256;
constexpr u32 kRandomPieceSize = 128;

// Indexed by the tries left.
using TryFlags = std::array<CK_FLAGS, 3>;
constexpr TryFlags kOfficerTryFlags{CKF_SO_PIN_LOCKED, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_COUNT_LOW};
constexpr TryFlags kUserTryFlags{CKF_USER_PIN_LOCKED, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_COUNT_LOW};

// With 0 tries left the PIN is locked, 1 is the final try, 2 is a low count, and 3 or more give no
// flag.
CK_FLAGS FlagForTries(const TryFlags& flags, u32 triesLeft) {
    return triesLeft < flags.size() ? flags[triesLeft] : 0;
}

// A blank card has neither key, so neither query counts as a failure.
void AddTryFlags(ICardAPI& card, CK_FLAGS& flags) {
    // Each query has its own guard, so a card error in the officer's still lets the user's run.
    IgnoringCardErrors([&] {
        flags |= FlagForTries(kOfficerTryFlags, card.GetPINRemainingAttempts(CKU_SO, true));
        if ((flags & CKF_TOKEN_INITIALIZED) == 0) {
            flags |= CKF_SO_PIN_TO_BE_CHANGED;
        }
    });
    IgnoringCardErrors(
        [&] { flags |= FlagForTries(kUserTryFlags, card.GetPINRemainingAttempts(CKU_USER, false)); });
}

}  // namespace

void ITokenBaseImp::GetTokenInfo(CK_TOKEN_INFO* info) {
    RequireCard();
    RequireNonNull(info);
    // Done before the bracket, because it locks the sessions, and those come ahead of the token
    // lock.
    DescribeFromMemory(*info);
    WithOperation(Verify::No, Clear::No, [&] {
        if (!IsConnected() || !IgnoringAllErrors([&] { DescribeFromCard(*info); })) {
            throw ckeTokenNotRecognized{};
        }
    });
}

void ITokenBaseImp::DescribeFromMemory(CK_TOKEN_INFO& info) {
    const SharedHold sessions{m_sessions};
    const PlainHold tokenLock{*this};
    info = TokenInfo();
    info.flags |= kConstantFlags;
    info.ulTotalPublicMemory = info.ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info.hardwareVersion = info.firmwareVersion = {1, 0};
    info.ulMaxSessionCount = info.ulMaxRwSessionCount = kMaxSessions;
    info.ulSessionCount = static_cast<CK_ULONG>(m_sessions.size());
    info.ulRwSessionCount = static_cast<CK_ULONG>(std::ranges::count_if(
        m_sessions, [](const auto& entry) { return IsReadWriteSession(entry.second); }));
}

void ITokenBaseImp::DescribeFromCard(CK_TOKEN_INFO& info) {
    ICardAPI& card = *GetCardAPI();
    info.ulFreePublicMemory = info.ulFreePrivateMemory = card.GetFreeMemory();
    if (card.IsBiometricSupported()) {
        info.firmwareVersion.major = kFirmwareWithFingerprints;
    }
    // A blank card has no record; one that has may have been changed by another process.
    IgnoringCardErrors([&] {
        TokenInfoRecord stored{};
        ReadTokenInfo(&stored);
        std::ranges::copy(stored.label, info.label);
        // Replaces the flags taken from memory, so whatever is added for this answer has to come
        // after it.
        info.flags = stored.flags | kConstantFlags;
        SetTokenFlags(stored.flags);
    });
    if (HasTokenFlag(CKF_USER_PIN_INITIALIZED)) {
        m_pinExpiredAtLogin = IsPinExpired();
        if (m_pinExpiredAtLogin) {
            m_tokenFlags |= CKF_USER_PIN_TO_BE_CHANGED;
            info.flags |= CKF_USER_PIN_TO_BE_CHANGED;
        }
    }
    // Comes after the record, so that a readable label file wins over the record's label.
    ReadLabelFile(info.label);
    AddTryFlags(card, info.flags);
}

void ITokenBaseImp::WriteLabel(const u8* label, u32 length) {
    RequireCard();
    if (length != kLabelSize) {
        throw ckeDataLenRange{};
    }
    RequireNonNull(label);
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        try {
            WriteLabelFile(label, kLabelSize);
        } catch (const ckExcept&) {
            // Cards without a label file keep the label in the token record. A label file that is there
            // would go on hiding that one.
            TokenInfoRecord record{};
            // Preset to the wanted label, because an unreadable file leaves the buffer alone: the
            // comparison then matches and the record is used. If a readable file still says OLD
            // when NEW is wanted, the first error goes on to the caller.
            std::copy_n(label, kLabelSize, record.label);
            ReadLabelFile(record.label);
            if (!std::equal(label, label + kLabelSize, record.label)) {
                throw;
            }
            // Read afresh, so that writing the record back changes the label and keeps the card's
            // other fields.
            ReadTokenInfo(&record);
            std::copy_n(label, kLabelSize, record.label);
            WriteTokenInfo(&record);
        }
    });
}

void ITokenBaseImp::GetSOPinStatus(u8* status, const u32* length) {
    RequireCard();
    RequireRoom(status, length, kOfficerStatusSize);
    WithOperation(Verify::Yes, Clear::Yes, [&] {
        ICardAPI& card = *GetCardAPI();
        const bool hasKey = card.IsSOChallengeResponse();
        status[0] = hasKey ? kOfficerHasKey : kOfficerHasPin;
        card.GetSORemainingAttempts(&status[1], 1, hasKey);
    });
}

// The card forgets a challenge with the next command, so its transaction is kept. The token lock is not: the
// answer may come from another thread, or never.
void ITokenBaseImp::GetAdminChallenge(u8* challenge, u32 length) {
    RequireCard();
    RequireNonNull(challenge);
    if (length > kMaxChallengeSize) {
        throw ckeArgumentsBad{};
    }
    const PlainHold tokenLock{*this};
    BeginTokenTransaction(true, true);
    UndoingOnFailure([&] { AskOfficerChallenge({challenge, length}); }, [&] { EndTokenTransaction(true); });
    // Set last, so that the flag stands for an open transaction; after a failure above there is
    // none left to end.
    m_challengePending = true;
}

void ITokenBaseImp::ExternalAuthenticate(const u8* response, u32 length) {
    const PlainHold tokenLock{*this};
    // Taking the flag hands the kept transaction to this call. Without one it opens its own, so
    // the close below has a transaction to end either way.
    if (!TakePendingChallenge()) {
        RequireCard();
        BeginTokenTransaction(true, true);
    }
    ClosingWith(
        [&] {
            // Checked in here, so that the transaction is still ended when the card was pulled
            // after the challenge.
            RequireCard();
            GetCardAPI()->ExternalAuthenticate(response, length);
        },
        [&] { EndTokenTransaction(true); });
}

void ITokenBaseImp::AskOfficerChallenge(MutableByteView challenge) {
    ICardAPI& card = *GetCardAPI();
    card.SelectMF();
    card.SelectEF(ShortFID{m_officerKeyFile}, nullptr);
    card.GetChallenge(LengthOf(challenge), challenge.data());
}

void ITokenBaseImp::GenerateRandom(u32 length, u8* out) {
    if (length != 0) {
        RequireNonNull(out);
    }
    // A length of 300 is fetched as 128, 128 and 44 bytes. A piece is at most what is left, so the
    // sum cannot overflow.
    for (u32 done = 0; done < length;) {
        const u32 piece = std::min(length - done, kRandomPieceSize);
        GetCardAPI()->GetChallenge(piece, out + done);
        done += piece;
    }
}

}  // namespace valcora
