// A talker that keeps what it is sent and answers from a script.
#pragma once

#include <deque>
#include <stdexcept>
#include <variant>

#include "core/bytes.h"
#include "valcora/talker.h"

namespace valcora::test {

class RecordingTalker final : public TirelLib::IApduTalker {
public:
    struct ReaderFailure {
        u32 result;
    };

    // When the script has run out, the answer is 90 00.
    std::deque<std::variant<Bytes, ReaderFailure>> script;
    std::vector<Bytes> sent;

    u32 Transmit(u8* cmd, u32 cmdLen, u8* resp, u32* respLen, u8*, u32*) override {
        sent.emplace_back(cmd, cmd + cmdLen);
        std::variant<Bytes, ReaderFailure> answer = Bytes{0x90, 0x00};
        if (!script.empty()) {
            answer = std::move(script.front());
            script.pop_front();
        }
        if (const auto* failure = std::get_if<ReaderFailure>(&answer)) {
            return failure->result;
        }
        const Bytes& reply = std::get<Bytes>(answer);
        if (reply.size() > *respLen) {
            throw std::length_error{"the scripted reply does not fit"};
        }
        std::copy(reply.begin(), reply.end(), resp);
        *respLen = LengthOf(reply);
        return 0;
    }

    void SetMaxTransmitSizes(u32 maxSend, u32 maxRecv) override {
        m_maxSend = maxSend;
        m_maxRecv = maxRecv;
    }
    u32 GetMaxSendSize() override { return m_maxSend; }
    u32 GetMaxRecvSize() override { return m_maxRecv; }

private:
    [[noreturn]] static void Unexpected() { throw std::logic_error{"a command may only transmit"}; }

    u32 ListReaders(char*, u32*) override { Unexpected(); }
    void SetReaderName(const char*) override { Unexpected(); }
    void Connect(u8, bool, bool) override { Unexpected(); }
    void Reconnect(u8, bool) override { Unexpected(); }
    void ResetCard(bool, u8, bool) override { Unexpected(); }
    u32 GetATR(u8*, u32*) override { Unexpected(); }
    bool WaitForCardEvent(u32, u32*, u32*, bool) override { Unexpected(); }
    u32 GetCardState() override { Unexpected(); }
    void Disconnect() override { Unexpected(); }
    void DisconnectReset() override { Unexpected(); }
    u8 GetProtocol() override { Unexpected(); }
    void SetLogBufferSize(u32) override { Unexpected(); }
    u32 GetLogContents(u8*, u32*) override { Unexpected(); }
    void BeginTransaction() override { Unexpected(); }
    void EndTransaction() override { Unexpected(); }
    void SetSecureMessaging(const u8*, u32, const u8*, u32, bool, SmWrapFn, SmUnwrapFn) override {
        Unexpected();
    }
    void EnableSecureMessaging() override { Unexpected(); }
    void DisableSecureMessaging() override { Unexpected(); }
    void MarkServiceDown() override { Unexpected(); }
    void SetUserFlag() override { Unexpected(); }
    bool GetUserFlag() override { Unexpected(); }

    u32 m_maxSend = 65'535;
    u32 m_maxRecv = 65'535;
};

}  // namespace valcora::test
