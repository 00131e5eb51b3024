// The functions that the library exports under their plain names. None lets an exception out. A host that
// loads the library at run time gets their types with decltype.
#pragma once

#include "valcora/supported_card.h"
#include "valcora/types.h"

// The library exports what its own list of exports names; on ELF systems a symbol must also be visible.
#ifdef _WIN32
#define VALCORA_EXPORT extern "C"
#else
#define VALCORA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace valcora {

struct HostTraceLog;
class HostHandleRegistry;
class IHostSlot;
class IToken;

// Hands over the host's two logs, either of which may be null, and its handle registry. Call it before the
// first GetLibToken. The header argument has no effect.
VALCORA_EXPORT void SetGlobals(HostTraceLog* primaryLog, HostTraceLog* secondaryLog, void* headerArgument,
                               HostHandleRegistry* registry) noexcept;

// Whether the reader holds a card that the library serves; false after any failure. It does not connect to
// the card. The logs replace those of SetGlobals for the whole process, also when they are null.
VALCORA_EXPORT bool CardIsSupportedByLib(const char* readerName, HostTraceLog* primaryLog,
                                         HostTraceLog* secondaryLog, void* headerArgument) noexcept;

// Whether the library serves a card with this ATR. Given both readerName and verificationType, it also asks
// the card in that reader how its user verifies (1 PIN, 3 fingerprint, 4 either, 5 both), and answers false
// when that fails.
VALCORA_EXPORT bool IsATRSupported(const u8* atr, u32 atrLength, const char* readerName,
                                   u8* verificationType) noexcept;

// Lists the registered cards, then the built-in one. *count is the capacity on entry and the number of
// records on return. With null records, and with CKR_BUFFER_TOO_SMALL, it is a capacity that will be enough.
VALCORA_EXPORT CK_RV GetSupportedCards(SupportedCardRecord* records, u32* count) noexcept;

// A new token for the reader, or null: also before SetGlobals has given a registry. It touches no card until
// IFileSystem::Connect. The caller deletes it, before the slot, the registry and the library go.
VALCORA_EXPORT IToken* GetLibToken(IHostSlot* hostSlot, const char* readerName) noexcept;

}  // namespace valcora
