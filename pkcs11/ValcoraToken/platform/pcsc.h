// The PC/SC smart-card service. Argument lists, numbers and records are those of 64-bit Windows in every
// build, because the virtual-channel library offers the same calls and must be interchangeable with these.
//
// Each back end defines all of the functions in one object file, so a program that defines them itself
// replaces the service at link time.
#pragma once

#include <cstddef>

#include "valcora/types.h"

namespace valcora::platform::pcsc {

using Result = u32;
using Context = u64;     // 0 is none.
using CardHandle = u64;  // 0 is none.

inline constexpr Result kSuccess = 0;
inline constexpr Result kInvalidHandle = 0x80100003;
inline constexpr Result kInsufficientBuffer = 0x80100008;
inline constexpr Result kUnknownReader = 0x80100009;
inline constexpr Result kTimeout = 0x8010000A;
inline constexpr Result kSharingViolation = 0x8010000B;
inline constexpr Result kNoCard = 0x8010000C;
inline constexpr Result kProtocolMismatch = 0x8010000F;
inline constexpr Result kSystemCancelled = 0x80100012;
inline constexpr Result kNotTransacted = 0x80100016;
inline constexpr Result kNoService = 0x8010001D;
inline constexpr Result kServiceStopped = 0x8010001E;
inline constexpr Result kNoReadersAvailable = 0x8010002E;
inline constexpr Result kCardWasReset = 0x80100068;
inline constexpr Result kCardWasRemoved = 0x80100069;
// Plain system errors that Windows and remote sessions pass on from a wait.
inline constexpr Result kSystemInvalidHandle = 0x6;
inline constexpr Result kSystemSemaphoreIsSet = 0x66;
inline constexpr Result kSystemBrokenPipe = 0x6D;
inline constexpr Result kSystemWaitTimeout = 0x102;

inline constexpr u32 kScopeUser = 0;

inline constexpr u32 kShareExclusive = 1;
inline constexpr u32 kShareShared = 2;

inline constexpr u32 kProtocolT0 = 0x1;
inline constexpr u32 kProtocolT1 = 0x2;
inline constexpr u32 kProtocolRaw = 0x10000;

// What becomes of the card at a reconnect, a disconnect or the end of a transaction.
inline constexpr u32 kLeaveCard = 0;
inline constexpr u32 kResetCard = 1;
inline constexpr u32 kUnpowerCard = 2;

// The card states that Status reports.
inline constexpr u32 kCardUnknown = 0;
inline constexpr u32 kCardAbsent = 1;
inline constexpr u32 kCardPresent = 2;
inline constexpr u32 kCardSwallowed = 3;
inline constexpr u32 kCardPowered = 4;
inline constexpr u32 kCardNegotiable = 5;
inline constexpr u32 kCardSpecific = 6;

// Bits of a reader-state word. Its high 16 bits count insertions and removals.
inline constexpr u32 kStateUnaware = 0;
inline constexpr u32 kStateChanged = 0x2;
inline constexpr u32 kStateEmpty = 0x10;
inline constexpr u32 kStatePresent = 0x20;
inline constexpr u32 kStateMute = 0x200;
inline constexpr u32 kStateEventCountMask = 0xFFFF0000;

// As the length given to ListReaders: `readers` is really a char**, and receives a list for FreeMemory.
inline constexpr u32 kAutoAllocate = 0xFFFFFFFF;
inline constexpr u32 kInfinite = 0xFFFFFFFF;

inline constexpr u32 kMaxAtrSize = 36;

struct ReaderState {
    const char* reader;
    void* userData;
    u32 currentState;
    u32 eventState;
    u32 atrLength;
    u8 atr[kMaxAtrSize];
};
static_assert(sizeof(ReaderState) == 64 && offsetof(ReaderState, currentState) == 16 &&
              offsetof(ReaderState, atr) == 28);

struct ProtocolHeader {
    u32 protocol;
    u32 headerSize;
};
static_assert(sizeof(ProtocolHeader) == 8);

inline constexpr ProtocolHeader kT0Header{kProtocolT0, sizeof(ProtocolHeader)};
inline constexpr ProtocolHeader kT1Header{kProtocolT1, sizeof(ProtocolHeader)};

// Lengths behind a pointer hold the capacity on entry and the length on return. Of the pointers, only the
// reserved ones, `groups`, `readers` and `replyHeader` may be null.
Result EstablishContext(u32 scope, const void* reserved1, const void* reserved2, Context* context);
Result ReleaseContext(Context context);
Result ListReaders(Context context, const char* groups, char* readers, u32* length);
Result FreeMemory(Context context, const void* memory);
Result GetStatusChange(Context context, u32 timeoutMs, ReaderState* states, u32 count);
Result Connect(Context context, const char* reader, u32 shareMode, u32 preferredProtocols, CardHandle* card,
               u32* activeProtocol);
Result Reconnect(CardHandle card, u32 shareMode, u32 preferredProtocols, u32 initialization,
                 u32* activeProtocol);
Result Disconnect(CardHandle card, u32 disposition);
Result BeginTransaction(CardHandle card);
Result EndTransaction(CardHandle card, u32 disposition);
Result Status(CardHandle card, char* reader, u32* readerLength, u32* state, u32* protocol, u8* atr,
              u32* atrLength);
Result Transmit(CardHandle card, const ProtocolHeader* commandHeader, const u8* command, u32 commandLength,
                ProtocolHeader* replyHeader, u8* reply, u32* replyLength);

}  // namespace valcora::platform::pcsc
