// What every function of the flat interface returns. The numbers reach the host and are fixed.
#pragma once

#include "valcora/types.h"

namespace valcora {

enum class TirelResult : u32 {
    Ok = 0,       // For a card command: it was exchanged, whatever its status word.
    Failure = 1,  // Anything that the function's catch list does not name.
    EstablishContextFailed = 2,
    FreeMemoryFailed = 5,
    ReaderAlreadyOpen = 6,
    ReaderConnectFailed = 7,
    UndefinedProtocol = 8,
    ReaderNotOpen = 9,
    ReaderDisconnectFailed = 10,
    GetATRFailed = 11,
    GetATRBufferTooShort = 12,
    WaitFailed = 13,
    WaitTimeoutReached = 14,
    NoTalker = 16,
    InvalidParameters = 17,
    NotExchanged = 18,
    NoStatusAvailable = 20,
    MissingParameters = 22,
    LeOutOfRange = 23,
    KeyIDOutOfRange = 24,
    ApduTypeMismatch = 25,
    ApduResponseData = 26,
    ReplyBufferTooSmall = 27,
    ReaderNameAlreadySet = 28,
    ReaderNameNotSet = 29,
    BeginTransactionFailed = 32,
    EndTransactionFailed = 33,
    ReaderDisconnected = 34,
    ReaderReconnectFailed = 35,
    IllegalMaxTransmitSize = 36,
    WaitInvalidHandle = 37,
    SecureMessagingFailed = 38,
    SecureMessagingBufferTooSmall = 39,
    ServiceIsDown = 42,
};

}  // namespace valcora
