// The talker's card transactions, and the secure-messaging switches with their card-version probe.
#include <array>

#include "cardlib/transport/dispatch.h"
#include "cardlib/transport/pcsc_talker.h"
#include "cardlib/transport/virtual_channel.h"
#include "core/error_handling.h"

namespace valcora {
namespace {

using namespace TirelLib;

// The probe's commands. Secure messaging can wrap only their extended forms.
constexpr u8 kSelectMf[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
constexpr u8 kSelectMfExtended[] = {0x00, 0xA4, 0x00, 0x0C, 0x00, 0x00, 0x02, 0x3F, 0x00};
constexpr u8 kGetVersion[] = {0x00, 0xCA, 0x01, 0x16, 0x00};
constexpr u8 kGetVersionExtended[] = {0x00, 0xCA, 0x01, 0x16, 0x00, 0x00, 0x00};
constexpr u8 kGetBuild[] = {0x00, 0xCA, 0x01, 0x17, 0x00};
constexpr u8 kGetBuildExtended[] = {0x00, 0xCA, 0x01, 0x17, 0x00, 0x00, 0x00};
constexpr u32 kProbeReplySize = 20;

constexpr u16 kBuildMask = 0x0FFF;
constexpr u16 kFirstNewVersion = 0x0130;
constexpr u16 kFirstNewBuild = 2;

}  // namespace

void PcscTalker::BeginTransaction() {
    Operation([&] {
        RequireConnection();
        if (DispatchSCardBeginTransaction(m_card, m_useVirtualChannel) != pcsc::kSuccess) {
            throw TransactionError{};
        }
        UndoingOnFailure([&] { RecoverFromReset(); }, [&] { EndTransaction(); });
    });
}

// Another program may have reset the card since the last transaction, which spoils this connection.
void PcscTalker::RecoverFromReset() {
    if (ChannelFor(m_useVirtualChannel) != nullptr) {
        return;
    }
    u32 state = 0;
    const pcsc::Result status = QueryCardStatus(state);
    if (status == pcsc::kSuccess) {
        return;
    }
    u32 protocol = 0;
    if (status != pcsc::kCardWasReset ||
        DispatchSCardReconnect(m_card, /*shared=*/true, PreferredProtocols(m_protocol), &protocol,
                               m_useVirtualChannel) != pcsc::kSuccess) {
        throw TransactionError{};
    }
    RecordProtocol(protocol);
}

void PcscTalker::EndTransaction() {
    Operation([&] {
        RequireConnection();
        if (DispatchSCardEndTransaction(m_card, pcsc::kLeaveCard, m_useVirtualChannel) != pcsc::kSuccess) {
            throw TransactionError{};
        }
    });
}

// Old and new cards compute some MACs differently; none of those occurs in the probe itself.
void PcscTalker::ProbeCardVersion() {
    if (m_cardVersionKnown) {
        return;
    }
    BeginTransaction();
    ClosingWith(
        [&] {
            SendProbe(kSelectMf, kSelectMfExtended);
            const u16 version = SendProbe(kGetVersion, kGetVersionExtended);
            const u16 build = SendProbe(kGetBuild, kGetBuildExtended) & kBuildMask;
            m_cardIsNewVersion =
                version > kFirstNewVersion || (version == kFirstNewVersion && build >= kFirstNewBuild);
            m_cardVersionKnown = true;
        },
        [&] { EndTransaction(); });
}

// The first two bytes of the reply, as they come: a card that answers with a bare status word such as 6A 88
// thereby counts as new, and one that does not answer as old.
u16 PcscTalker::SendProbe(ByteView shortForm, ByteView extendedForm) {
    SecureBytes command = SecureCopy(m_smEnabled ? extendedForm : shortForm);
    std::array<u8, kProbeReplySize> reply{};
    u32 replyLength = kProbeReplySize;
    Transmit(command.data(), LengthOf(command), reply.data(), &replyLength, nullptr, nullptr);
    return ByteReader{reply}.U16();
}

void PcscTalker::SetSecureMessaging(const u8* keys, u32 keysLen, const u8* startValue, u32 startValueLen,
                                    bool roll, SmWrapFn wrap, SmUnwrapFn unwrap) {
    Operation([&] {
        if (keys == nullptr || startValue == nullptr) {
            throw MissingParametersError{};
        }
        if (keysLen != kSecureMessagingKeysSize || startValueLen != kSecureMessagingStartValueSize) {
            throw InvalidParametersError{};
        }
        if (m_card != 0) {
            ProbeCardVersion();
        }
        SetSecureMessagingKeys(m_sm, ViewOf(keys, keysLen).first<kSecureMessagingKeysSize>());
        DeriveSessionKeys(m_sm, ByteReader{ViewOf(startValue, startValueLen)}.U32());
        m_sm.roll = roll;
        m_smEnabled = true;
        m_smWrap = wrap;
        m_smUnwrap = unwrap;
    });
}

void PcscTalker::EnableSecureMessaging() {
    if (m_card != 0 && !IgnoringAllErrors([&] { ProbeCardVersion(); })) {
        throw FailureError{};
    }
    m_smEnabled = true;
}

void PcscTalker::DisableSecureMessaging() {
    m_smEnabled = false;
    m_smWrap = nullptr;
    m_smUnwrap = nullptr;
}

}  // namespace valcora
