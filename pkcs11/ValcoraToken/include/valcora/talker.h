// The connection to the card in one reader. The administration exports hand it to their caller, who may
// call any of its operations.
#pragma once

#include "valcora/talker_errors.h"
#include "valcora/types.h"

namespace valcora {

// A caller's own secure messaging. The last argument holds the capacity on entry and the length on return.
using SmWrapFn = void (*)(const u8* cmd, u32 cmdLen, u8* out, u32* outLen);
using SmUnwrapFn = void (*)(const u8* wrapped, u32 wrappedLen, u8* resp, u32* respLen);

namespace TirelLib {

// Bits of a protocol mask, and the values of GetProtocol.
inline constexpr u8 kProtocolT0 = 0x01;
inline constexpr u8 kProtocolT1 = 0x02;
inline constexpr u8 kProtocolRaw = 0x04;

// The size that a caller's trace buffer (`logBuf`) must have. What does not fit is dropped.
inline constexpr u32 kTraceBufferSize = 0x10000;

inline constexpr u32 kMinTransmitSize = 150;
inline constexpr u32 kSecureMessagingKeysSize = 32;
inline constexpr u32 kSecureMessagingStartValueSize = 4;

// Operations fail with a TirelLib::Error. A length behind a pointer holds the capacity on entry and the
// length on return. A talker has no lock: its user serialises the calls.
class IApduTalker {
public:
    virtual ~IApduTalker() = default;

    // With a null `buf`, stores and returns the size needed. Otherwise copies the zero-terminated names one
    // after the other and returns 0; *len then leaves out the empty name that closes the list.
    virtual u32 ListReaders(char* buf, u32* len) = 0;
    // Once per talker.
    virtual void SetReaderName(const char* name) = 0;
    virtual void Connect(u8 protocolMask, bool shared, bool failIfOpen) = 0;
    // Renews the connection and leaves the card as it is.
    virtual void Reconnect(u8 protocolMask, bool shared) = 0;
    // Resets the card, or with `reset` false powers it down and up.
    virtual void ResetCard(bool reset, u8 protocolMask, bool shared) = 0;
    // Needs no connection. Returns the length.
    virtual u32 GetATR(u8* buf, u32* len) = 0;
    // Waits until the reader's state differs from that at the previous wait (the first returns at once) and
    // tells whether a card is present. The optional `eventCount` receives the reader's count of insertions
    // and removals: in its high 16 bits with `fullWord`, else as a signed number.
    virtual bool WaitForCardEvent(u32 timeoutMs, u32* eventCount, u32* cardPresent, bool fullWord) = 0;
    // The card state of PC/SC, as Windows numbers it.
    virtual u32 GetCardState() = 0;
    virtual void Disconnect() = 0;
    virtual void DisconnectReset() = 0;
    virtual u8 GetProtocol() = 0;

    // Returns 0 when the command was exchanged, whatever its status word, else the reader's result. A
    // command that ends in an Le and is answered 6C xx is sent once more with that Le, which is written
    // into `cmd`. The exchange is traced into the talker's own buffer if it has one, else at
    // logBuf + *logLen if both are given.
    virtual u32 Transmit(u8* cmd, u32 cmdLen, u8* resp, u32* respLen, u8* logBuf, u32* logLen) = 0;
    // Replaces the talker's own trace buffer; 0 leaves it without one.
    virtual void SetLogBufferSize(u32 size) = 0;
    // Hands the trace over and empties it; with a null `buf` only reports its length.
    virtual u32 GetLogContents(u8* buf, u32* len) = 0;

    // Locks other programs out of the card. A begin that fails leaves no transaction open.
    virtual void BeginTransaction() = 0;
    virtual void EndTransaction() = 0;

    // Both start at 65,535 and are at least kMinTransmitSize.
    virtual void SetMaxTransmitSizes(u32 maxSend, u32 maxRecv) = 0;
    virtual u32 GetMaxSendSize() = 0;
    virtual u32 GetMaxRecvSize() = 0;

    // Turns secure messaging on. `keys` is the encryption key, then the MAC key; with `roll` the session
    // keys change after every message. A null `wrap` or `unwrap` selects the built-in one, which takes
    // commands in extended form only.
    virtual void SetSecureMessaging(const u8* keys, u32 keysLen, const u8* startValue, u32 startValueLen,
                                    bool roll, SmWrapFn wrap, SmUnwrapFn unwrap) = 0;
    // Resumes with the keys, counter and chaining value as they were left.
    virtual void EnableSecureMessaging() = 0;
    // Also forgets the caller's `wrap` and `unwrap`.
    virtual void DisableSecureMessaging() = 0;

    // Final: whatever would reach the service fails with ReaderDisconnectedError from now on.
    virtual void MarkServiceDown() = 0;
    // A mark for the talker's user; the library never reads it.
    virtual void SetUserFlag() = 0;
    virtual bool GetUserFlag() = 0;
};

}  // namespace TirelLib

using TirelTalkerHandle = TirelLib::IApduTalker*;

}  // namespace valcora
