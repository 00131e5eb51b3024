#include "cardlib/flat/reader.h"

#include <memory>

#include "cardlib/flat/catch_list.h"
#include "cardlib/transport/pcsc_talker.h"
#include "cardlib/transport/virtual_channel.h"

namespace valcora {
namespace {

template <class Body>
TirelResult WithTalker(TirelTalkerHandle talker, CatchList list, Body body) noexcept {
    return talker == nullptr ? TirelResult::NoTalker : Catching(list, body);
}

TirelResult CreateTalker(const char* readerName, TirelTalkerHandle* talkerOut,
                         bool allowVirtualChannel) noexcept {
    if (talkerOut == nullptr) {
        return TirelResult::NoTalker;
    }
    *talkerOut = nullptr;
    if (readerName == nullptr) {
        return TirelResult::InvalidParameters;
    }
    return Catching(CatchList::Connection, [&] {
        auto talker = std::make_unique<PcscTalker>(allowVirtualChannel);
        talker->SetReaderName(readerName);
        *talkerOut = talker.release();
    });
}

template <class Value>
TirelResult GetFromTalker(TirelTalkerHandle talker, Value (PcscTalker::*accessor)() const,
                          Value* out) noexcept {
    return WithTalker(talker, CatchList::None, [&] {
        if (out == nullptr) {
            return TirelResult::InvalidParameters;
        }
        *out = (dynamic_cast<PcscTalker&>(*talker).*accessor)();
        return TirelResult::Ok;
    });
}

}  // namespace

TirelResult TirelCreateTalker(const char* readerName, TirelTalkerHandle* talkerOut) noexcept {
    return CreateTalker(readerName, talkerOut, /*allowVirtualChannel=*/false);
}

TirelResult TirelCreateTalkerVC(const char* readerName, TirelTalkerHandle* talkerOut) noexcept {
    return CreateTalker(readerName, talkerOut, /*allowVirtualChannel=*/true);
}

TirelResult TirelIsVirtualChannelMode(bool* isVirtualChannel) noexcept {
    if (isVirtualChannel == nullptr) {
        return TirelResult::InvalidParameters;
    }
    return Catching(CatchList::Connection, [&] { *isVirtualChannel = IsVirtualChannelMode(); });
}

TirelResult TirelDestroyTalker(TirelTalkerHandle talker) noexcept {
    return WithTalker(talker, CatchList::Disconnection, [&] { delete talker; });
}

TirelResult TirelConnect(TirelTalkerHandle talker, u8 protocolMask, bool shared) noexcept {
    return WithTalker(talker, CatchList::Connection,
                      [&] { talker->Connect(protocolMask, shared, /*failIfOpen=*/true); });
}

TirelResult TirelReconnect(TirelTalkerHandle talker, u8 protocolMask, bool shared) noexcept {
    return WithTalker(talker, CatchList::Reconnection, [&] { talker->Reconnect(protocolMask, shared); });
}

TirelResult TirelDisconnect(TirelTalkerHandle talker) noexcept {
    return WithTalker(talker, CatchList::Disconnection, [&] { talker->Disconnect(); });
}

TirelResult TirelGetATR(TirelTalkerHandle talker, u8* atr, u32* atrLen) noexcept {
    return WithTalker(talker, CatchList::Atr, [&] {
        if (atr == nullptr || atrLen == nullptr) {
            return TirelResult::InvalidParameters;
        }
        talker->GetATR(atr, atrLen);
        return TirelResult::Ok;
    });
}

TirelResult TirelWaitForCardEvent(TirelTalkerHandle talker, u32* cardPresent, u32 timeoutMs,
                                  u32* eventCount) noexcept {
    return WithTalker(talker, CatchList::CardEvents, [&] {
        if (cardPresent == nullptr) {
            throw TirelLib::MissingParametersError{};
        }
        u32 present = 0;
        *cardPresent = talker->WaitForCardEvent(timeoutMs, eventCount, &present, /*fullWord=*/false) ? 1 : 0;
    });
}

TirelResult TirelMarkServiceDown(TirelTalkerHandle talker) noexcept {
    return WithTalker(talker, CatchList::None, [&] { talker->MarkServiceDown(); });
}

TirelResult TirelGetCardHandle(TirelTalkerHandle talker, u64* cardHandle) noexcept {
    return GetFromTalker(talker, &PcscTalker::GetCardHandle, cardHandle);
}

TirelResult TirelGetContext(TirelTalkerHandle talker, u64* context) noexcept {
    return GetFromTalker(talker, &PcscTalker::GetContext, context);
}

TirelResult TirelGetReaderName(TirelTalkerHandle talker, const char** readerName) noexcept {
    return GetFromTalker(talker, &PcscTalker::RequireReaderName, readerName);
}

TirelResult TirelSendRawApdu(TirelTalkerHandle talker, u8* command, u32 commandLen, u8* reply,
                             u32* replyLen) noexcept {
    return WithTalker(talker, CatchList::RawExchange, [&] {
        if (command == nullptr || commandLen == 0 || reply == nullptr || replyLen == nullptr) {
            return TirelResult::InvalidParameters;
        }
        const u32 result = talker->Transmit(command, commandLen, reply, replyLen, nullptr, nullptr);
        return result == 0 ? TirelResult::Ok : TirelResult::NotExchanged;
    });
}

TirelResult TirelSetMaxTransmitSizes(TirelTalkerHandle talker, u32 maxSendSize, u32 maxRecvSize) noexcept {
    return WithTalker(talker, CatchList::TransmitSizes,
                      [&] { talker->SetMaxTransmitSizes(maxSendSize, maxRecvSize); });
}

TirelResult TirelGetCardEventCount(TirelTalkerHandle talker, u16* eventCount) noexcept {
    return WithTalker(talker, CatchList::CardEvents, [&] {
        if (eventCount == nullptr) {
            return TirelResult::InvalidParameters;
        }
        *eventCount = dynamic_cast<PcscTalker&>(*talker).CardEventCount();
        return TirelResult::Ok;
    });
}

TirelResult TirelBeginTransaction(TirelTalkerHandle talker) noexcept {
    return WithTalker(talker, CatchList::BeginTransaction, [&] { talker->BeginTransaction(); });
}

TirelResult TirelEndTransaction(TirelTalkerHandle talker) noexcept {
    return WithTalker(talker, CatchList::EndTransaction, [&] { talker->EndTransaction(); });
}

}  // namespace valcora
