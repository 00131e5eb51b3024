// The flat interface's functions for one reader connection. Each forwards to the talker operation of the
// same name (valcora/talker.h), and answers a null talker with TirelResult::NoTalker before anything else.
#pragma once

#include "cardlib/flat/result.h"
#include "valcora/talker.h"

namespace valcora {

// Makes an unconnected talker without touching the reader. *talkerOut is null after every failure.
TirelResult TirelCreateTalker(const char* readerName, TirelTalkerHandle* talkerOut) noexcept;
// The same, but this talker also uses the virtual channel when that runs in its second mode.
TirelResult TirelCreateTalkerVC(const char* readerName, TirelTalkerHandle* talkerOut) noexcept;
TirelResult TirelIsVirtualChannelMode(bool* isVirtualChannel) noexcept;
// Disconnects where needed; the handle is invalid afterwards.
TirelResult TirelDestroyTalker(TirelTalkerHandle talker) noexcept;

// Refuses a talker that is already connected. The mask is made of TirelLib::kProtocol* bits.
TirelResult TirelConnect(TirelTalkerHandle talker, u8 protocolMask, bool shared) noexcept;
TirelResult TirelReconnect(TirelTalkerHandle talker, u8 protocolMask, bool shared) noexcept;
TirelResult TirelDisconnect(TirelTalkerHandle talker) noexcept;

TirelResult TirelGetATR(TirelTalkerHandle talker, u8* atr, u32* atrLen) noexcept;
// *cardPresent is written only when the state changed. `eventCount` is optional.
TirelResult TirelWaitForCardEvent(TirelTalkerHandle talker, u32* cardPresent, u32 timeoutMs,
                                  u32* eventCount) noexcept;
// The service's count of insertions and removals of a card in the talker's reader. A reset does not count.
TirelResult TirelGetCardEventCount(TirelTalkerHandle talker, u16* eventCount) noexcept;
TirelResult TirelMarkServiceDown(TirelTalkerHandle talker) noexcept;

// The PC/SC handles behind the talker, 0 where it has none.
TirelResult TirelGetCardHandle(TirelTalkerHandle talker, u64* cardHandle) noexcept;
TirelResult TirelGetContext(TirelTalkerHandle talker, u64* context) noexcept;
// The name lasts as long as the talker.
TirelResult TirelGetReaderName(TirelTalkerHandle talker, const char** readerName) noexcept;

// The reply ends with the status word. After a 6C xx the command holds the corrected Le.
TirelResult TirelSendRawApdu(TirelTalkerHandle talker, u8* command, u32 commandLen, u8* reply,
                             u32* replyLen) noexcept;
TirelResult TirelSetMaxTransmitSizes(TirelTalkerHandle talker, u32 maxSendSize, u32 maxRecvSize) noexcept;

TirelResult TirelBeginTransaction(TirelTalkerHandle talker) noexcept;
TirelResult TirelEndTransaction(TirelTalkerHandle talker) noexcept;

}  // namespace valcora
