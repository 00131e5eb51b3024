// The errors of the card library, which a host meets when it calls a talker directly. The class is the whole
// meaning; a card's status word is never one of them.
#pragma once

#include <string>

namespace valcora::TirelLib {

class Error {
public:
    virtual ~Error() = default;

    std::string message;  // The concrete class's name.

protected:
    explicit Error(const char* className) : message(className) {}
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
};

#define VALCORA_CARD_LIBRARY_ERROR(Name) \
    class Name final : public Error {    \
    public:                              \
        Name() : Error(#Name) {}         \
    }

// Reader transport
VALCORA_CARD_LIBRARY_ERROR(EstablishContextFailedError);
VALCORA_CARD_LIBRARY_ERROR(ReleaseContextFailedError);
VALCORA_CARD_LIBRARY_ERROR(ListReadersFailedError);
VALCORA_CARD_LIBRARY_ERROR(ListReadersBufferTooShortError);
VALCORA_CARD_LIBRARY_ERROR(ListReadersNoReadersAvailableError);
VALCORA_CARD_LIBRARY_ERROR(FreeMemoryFailedError);
VALCORA_CARD_LIBRARY_ERROR(ReaderNameAlreadySetError);
VALCORA_CARD_LIBRARY_ERROR(ReaderNameNotSetError);
VALCORA_CARD_LIBRARY_ERROR(ReaderAlreadyOpenError);
VALCORA_CARD_LIBRARY_ERROR(ReaderConnectFailedError);
VALCORA_CARD_LIBRARY_ERROR(ReaderReconnectFailedError);
VALCORA_CARD_LIBRARY_ERROR(ReaderDisconnectFailedError);
VALCORA_CARD_LIBRARY_ERROR(UndefinedProtocolError);
VALCORA_CARD_LIBRARY_ERROR(ReaderNotOpenError);
VALCORA_CARD_LIBRARY_ERROR(ReaderDisconnectedError);  // The reader is gone, or the service is down.
VALCORA_CARD_LIBRARY_ERROR(GetATRFailedError);
VALCORA_CARD_LIBRARY_ERROR(GetATRBufferTooShortError);
VALCORA_CARD_LIBRARY_ERROR(CardStatusFailedError);
VALCORA_CARD_LIBRARY_ERROR(WaitForCardEventError);
VALCORA_CARD_LIBRARY_ERROR(WaitForCardEventTimeoutReachedError);
VALCORA_CARD_LIBRARY_ERROR(WaitForCardEventInvalidHandle);
VALCORA_CARD_LIBRARY_ERROR(ScardServiceIsDownError);
VALCORA_CARD_LIBRARY_ERROR(TransactionError);
VALCORA_CARD_LIBRARY_ERROR(IllegalMaxTransmitSizeError);
VALCORA_CARD_LIBRARY_ERROR(GetLogContentsInvalidParamsError);
VALCORA_CARD_LIBRARY_ERROR(GetLogContentsBufferTooShortError);
VALCORA_CARD_LIBRARY_ERROR(FailureError);  // Stands for any error from outside this family.

// Secure messaging
VALCORA_CARD_LIBRARY_ERROR(SecureMessagingError);
VALCORA_CARD_LIBRARY_ERROR(SecureMessagingBufferTooSmallError);

// Commands
VALCORA_CARD_LIBRARY_ERROR(MissingParametersError);
VALCORA_CARD_LIBRARY_ERROR(InvalidParametersError);
VALCORA_CARD_LIBRARY_ERROR(KeyIDOutOfRangeError);
VALCORA_CARD_LIBRARY_ERROR(NoStatusAvailableError);
VALCORA_CARD_LIBRARY_ERROR(TransmitFailedError);
VALCORA_CARD_LIBRARY_ERROR(ApduTypeMismatchError);
VALCORA_CARD_LIBRARY_ERROR(ApduResponseDataError);
VALCORA_CARD_LIBRARY_ERROR(LeOutOfRangeError);  // Has a result code, but nothing raises it.

#undef VALCORA_CARD_LIBRARY_ERROR

}  // namespace valcora::TirelLib
