#include "cardlib/flat/catch_list.h"

#include <typeinfo>

namespace valcora {
namespace {

using namespace TirelLib;
using enum CatchList;

struct Mapping {
    const std::type_info* error;
    TirelResult result;
    u32 lists;
};

constexpr u32 BitOf(CatchList list) {
    return 1U << static_cast<u32>(list);
}

template <class ErrorClass, class... Lists>
constexpr Mapping Map(TirelResult result, Lists... lists) {
    return {&typeid(ErrorClass), result, (BitOf(lists) | ...)};
}

constexpr Mapping kMappings[] = {
    Map<EstablishContextFailedError>(TirelResult::EstablishContextFailed, Connection, Reconnection, Atr,
                                     CardEvents),
    Map<FreeMemoryFailedError>(TirelResult::FreeMemoryFailed, Atr),
    Map<ReaderAlreadyOpenError>(TirelResult::ReaderAlreadyOpen, Connection, Reconnection),
    Map<ReaderConnectFailedError>(TirelResult::ReaderConnectFailed, Connection),
    Map<UndefinedProtocolError>(TirelResult::UndefinedProtocol, Connection, Reconnection),
    Map<ReaderNotOpenError>(TirelResult::ReaderNotOpen, Commands, SelectAndParse, Disconnection, Atr,
                            RawExchange, BeginTransaction, EndTransaction),
    Map<ReaderDisconnectFailedError>(TirelResult::ReaderDisconnectFailed, Disconnection),
    Map<GetATRFailedError>(TirelResult::GetATRFailed, Atr),
    Map<GetATRBufferTooShortError>(TirelResult::GetATRBufferTooShort, Atr),
    Map<WaitForCardEventError>(TirelResult::WaitFailed, CardEvents),
    Map<WaitForCardEventTimeoutReachedError>(TirelResult::WaitTimeoutReached, CardEvents),
    Map<InvalidParametersError>(TirelResult::InvalidParameters, Commands),
    Map<NoStatusAvailableError>(TirelResult::NoStatusAvailable, Commands, SelectAndParse),
    Map<MissingParametersError>(TirelResult::MissingParameters, Commands, SelectAndParse),
    Map<LeOutOfRangeError>(TirelResult::LeOutOfRange, Commands, SelectAndParse),
    Map<KeyIDOutOfRangeError>(TirelResult::KeyIDOutOfRange, Commands, SelectAndParse),
    Map<ApduTypeMismatchError>(TirelResult::ApduTypeMismatch, SelectAndParse),
    Map<ApduResponseDataError>(TirelResult::ApduResponseData, SelectAndParse),
    Map<ReaderNameAlreadySetError>(TirelResult::ReaderNameAlreadySet, Connection, Reconnection, Atr,
                                   CardEvents),
    Map<ReaderNameNotSetError>(TirelResult::ReaderNameNotSet, Connection, Reconnection, Atr, CardEvents),
    Map<TransactionError>(TirelResult::BeginTransactionFailed, BeginTransaction),
    Map<TransactionError>(TirelResult::EndTransactionFailed, EndTransaction),
    Map<ReaderDisconnectedError>(TirelResult::ReaderDisconnected, CardEvents),
    Map<ReaderReconnectFailedError>(TirelResult::ReaderReconnectFailed, Reconnection),
    Map<IllegalMaxTransmitSizeError>(TirelResult::IllegalMaxTransmitSize, TransmitSizes),
    Map<WaitForCardEventInvalidHandle>(TirelResult::WaitInvalidHandle, CardEvents),
    Map<SecureMessagingError>(TirelResult::SecureMessagingFailed, Commands, SelectAndParse, RawExchange),
    Map<SecureMessagingBufferTooSmallError>(TirelResult::SecureMessagingBufferTooSmall, Commands,
                                            SelectAndParse, RawExchange),
    Map<ScardServiceIsDownError>(TirelResult::ServiceIsDown, CardEvents),
};

}  // namespace

TirelResult ResultOfError(CatchList list, const Error& error) noexcept {
    for (const Mapping& mapping : kMappings) {
        if ((mapping.lists & BitOf(list)) != 0 && *mapping.error == typeid(error)) {
            return mapping.result;
        }
    }
    return TirelResult::Failure;
}

}  // namespace valcora
