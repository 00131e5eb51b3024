// The talker over PC/SC or the virtual channel. Its operations are defined by concern: pcsc_talker.cpp
// (connection and reader state), talker_transactions.cpp and talker_transmit.cpp.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "cardlib/errors.h"
#include "cardlib/transport/apdu_trace.h"
#include "cardlib/transport/secure_messaging.h"
#include "platform/pcsc.h"
#include "valcora/talker.h"

namespace valcora {

class PcscTalker final : public TirelLib::IApduTalker {
public:
    // With permission the talker also uses a virtual channel that runs in its second mode. Throws
    // PCSCMutexError when the channel's library is present but unusable.
    explicit PcscTalker(bool allowVirtualChannel);
    ~PcscTalker() override;
    PcscTalker(const PcscTalker&) = delete;
    PcscTalker& operator=(const PcscTalker&) = delete;

    u32 ListReaders(char* buf, u32* len) override;
    void SetReaderName(const char* name) override;
    void Connect(u8 protocolMask, bool shared, bool failIfOpen) override;
    void Reconnect(u8 protocolMask, bool shared) override;
    void ResetCard(bool reset, u8 protocolMask, bool shared) override;
    u32 GetATR(u8* buf, u32* len) override;
    bool WaitForCardEvent(u32 timeoutMs, u32* eventCount, u32* cardPresent, bool fullWord) override;
    // The service's count of the card's insertions and removals in this reader, which a reset leaves alone.
    // The waits' kept state stays as it is.
    u16 CardEventCount();
    u32 GetCardState() override;
    void Disconnect() override;
    void DisconnectReset() override;
    u8 GetProtocol() override { return m_protocol; }
    u32 Transmit(u8* cmd, u32 cmdLen, u8* resp, u32* respLen, u8* logBuf, u32* logLen) override;
    void SetLogBufferSize(u32 size) override;
    u32 GetLogContents(u8* buf, u32* len) override;
    void BeginTransaction() override;
    void EndTransaction() override;
    void SetMaxTransmitSizes(u32 maxSend, u32 maxRecv) override;
    u32 GetMaxSendSize() override { return m_maxSendSize; }
    u32 GetMaxRecvSize() override { return m_maxRecvSize; }
    void SetSecureMessaging(const u8* keys, u32 keysLen, const u8* startValue, u32 startValueLen, bool roll,
                            SmWrapFn wrap, SmUnwrapFn unwrap) override;
    void EnableSecureMessaging() override;
    void DisableSecureMessaging() override;
    void MarkServiceDown() override { m_serviceDown = true; }
    void SetUserFlag() override { m_userFlag = true; }
    bool GetUserFlag() override { return m_userFlag; }

    [[nodiscard]] platform::pcsc::CardHandle GetCardHandle() const { return m_card; }
    [[nodiscard]] platform::pcsc::Context GetContext() const { return m_context; }
    [[nodiscard]] const char* RequireReaderName() const;

private:
    static constexpr u32 kInitialMaxTransmitSize = 0xFFFF;

    // The caller's room for a reply.
    struct ReplySpace;

    struct Log {
        SecureBytes buffer;
        u32 held = 0;
    };

    // Runs the body of an operation, from which only a TirelLib::Error may reach the caller.
    template <class Body>
    static decltype(auto) Operation(Body&& body) {
        try {
            return std::forward<Body>(body)();
        } catch (const TirelLib::Error&) {
            throw;
        } catch (...) {
            throw TirelLib::FailureError{};
        }
    }

    void RequireService() const;
    void RequireConnection() const;
    // Does nothing when there is one already.
    void EstablishContext();
    // These two ask neither for the service nor for a connection: the destructor frees what is held.
    void ReleaseContext();
    void LeaveCard();
    void CopyReaderList(char* buf, u32* len);

    [[nodiscard]] static u32 PreferredProtocols(u8 protocolMask);
    void RecordProtocol(u32 activeProtocol);
    void FinishConnecting(u32 activeProtocol);
    void ForgetConnection();
    platform::pcsc::Result QueryCardStatus(u32& state) const;
    void ThrowOnFailedWait(platform::pcsc::Result result);
    [[nodiscard]] bool IsChange(u32 oldState, u32 newState) const;

    void RecoverFromReset();
    void ProbeCardVersion();
    u16 SendProbe(ByteView shortForm, ByteView extendedForm);

    u32 ExchangeT0Case4(ByteView command, ReplySpace& reply, ApduTrace& trace);
    u32 GetResponse(u8 le, ReplySpace& reply, ApduTrace& trace);
    u32 Exchange(ByteView command, ReplySpace& reply, ApduTrace& trace);
    u32 ExchangeProtected(ByteView command, ReplySpace& reply, ApduTrace& trace);
    u32 Send(ByteView command, ReplySpace& reply, ApduTrace& trace) const;

    u8 m_protocol = TirelLib::kProtocolT0;
    std::optional<std::string> m_readerName;
    platform::pcsc::ReaderState m_readerState{};  // As the last wait left it.
    platform::pcsc::Context m_context = 0;
    platform::pcsc::CardHandle m_card = 0;
    u32 m_maxSendSize = kInitialMaxTransmitSize;
    u32 m_maxRecvSize = kInitialMaxTransmitSize;

    bool m_smEnabled = false;
    SecureMessagingContext m_sm;
    bool m_cardVersionKnown = false;
    bool m_cardIsNewVersion = false;
    SmWrapFn m_smWrap = nullptr;
    SmUnwrapFn m_smUnwrap = nullptr;

    const bool m_isPreWin2000;
    const bool m_useVirtualChannel;
    Log m_log;
    std::atomic<bool> m_serviceDown = false;  // Set from any thread, also during an exchange.
    bool m_userFlag = false;
};

}  // namespace valcora
