// The fingerprint half of InitPIN. The dialog captures a finger, and the biometric library stores it.
#include <algorithm>
#include <string>

#include "cardapi/card_codes.h"
#include "cardlib/flat/reader.h"
#include "token/auth/bio_bridge.h"
#include "token/auth/bio_reader_name.h"
#include "token/policy/card_settings.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// The lowest that the dialog has marked. Without one nothing can be enrolled.
u8 ChosenFinger(const qenData& record) {
    const auto* chosen = std::ranges::find(record.fingers, 1);
    if (chosen == std::end(record.fingers)) {
        throw ckeDeviceError{};
    }
    return static_cast<u8>(chosen - std::begin(record.fingers));
}

void DeleteAllFingers(ICardAPI& card, u8 authMode) {
    std::array<bool, kFingerCount> enrolled{};
    card.GetEnrolledFingers(enrolled.data());
    card.DeleteFingers(enrolled.data());
    WriteBioMatchParameter(card, authMode, kDefaultBioMatchParameter);
}

bool IsVirtualChannelSession() {
    bool isVirtualChannel = false;
    if (TirelIsVirtualChannelMode(&isVirtualChannel) != TirelResult::Ok) {
        throw ckeFunctionFailed{};
    }
    return isVirtualChannel;
}

}  // namespace

// Always ends the call: ckeOK is its success.
void ValcoraToken::UnblockFingers(bool blocked) {
    if (blocked) {
        WithOperation(Verify::Yes, Clear::Yes, [&] { UnblockForInitPin(card_key::kFingers); });
        // On a restricted card only a new enrolment unblocks the fingers.
        if (m_cardSecureMode) {
            throw ckeDeviceError{};
        }
    }
    throw ckeOK{};
}

void ValcoraToken::EnrolFingers(u8 maxFingers, qenData& record) {
    FingerFlags enrolled{};
    const auto count = [&] { return std::ranges::count(enrolled, 1); };

    for (bool first = true; count() < maxFingers; first = false) {
        try {
            RunInitPinDialog(record, VerificationMethod::Finger, enrolled, maxFingers);
        } catch (const ckExcept&) {
            if (count() == 0) {
                throw;
            }
            // Cancelling is how the user stops short of the maximum.
            throw ckeOK{};
        }
        const u8 finger = ChosenFinger(record);
        if (first) {
            // The old fingers go only when new ones can take their place.
            if (!CanEnrolFingers()) {
                throw ckeDeviceError{};
            }
            WithOperation(Verify::Yes, Clear::Yes, [&] { DeleteAllFingers(Card(), m_authMode); });
        }
        EnrolFinger(record);

        const bool proved = IgnoringCardErrors([&] { VerifyEnrolledFinger(finger); });
        enrolled[finger] = proved ? 1 : 0;
        if (!proved) {
            IgnoringCardErrors(
                [&] { WithOperation(Verify::Yes, Clear::Yes, [&] { Card().DeleteFinger(finger); }); });
        }
    }
}

void ValcoraToken::EnrolFinger(qenData& record) {
    // In a remote session the library runs beside the reader, and needs a handle that is good over there.
    const bool remote = IsVirtualChannelSession();
    const auto channelTalker = remote ? ConnectOverVirtualChannel() : nullptr;
    const ScopeExit restoreTalker{[&] { Card().m_talker = m_talker = m_ownTalker.get(); }};
    if (remote) {
        Card().m_talker = m_talker = channelTalker.get();
    }
    DescribeToken(record);

    WithOperation(Verify::Yes, Clear::Yes, [&] {
        const bool unblocked = UnblockForInitPin(card_key::kFingers);
        if (remote) {
            // The library takes a transaction of its own, and finds the officer still verified.
            EndTokenTransaction(false);
            qenCardInit(record);
            BeginTokenTransaction(false, true);
        } else {
            LendCardToBiometricLibrary([&] { qenCardInit(record); });
        }
        if (record.enrollStatus != card_status::kSuccess) {
            throw ckeDeviceError{};
        }
        if (!unblocked) {
            AdvancePinChangeCounter();
        }
        MarkUserInitialized();
    });
}

ValcoraToken::OwnedTalker ValcoraToken::ConnectOverVirtualChannel() {
    TirelTalkerHandle created = nullptr;
    if (TirelCreateTalkerVC(TrimmedReaderName(m_hostSlot->readerText).c_str(), &created) != TirelResult::Ok) {
        throw ckeGeneralError{};
    }
    OwnedTalker talker{created};
    NoteTalkerResult(TirelConnect(created, TirelLib::kProtocolT1, true));
    TirelSetMaxTransmitSizes(created, kMaxTransmitSize, kMaxTransmitSize);
    return talker;
}

}  // namespace valcora
