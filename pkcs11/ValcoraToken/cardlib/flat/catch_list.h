// How the flat interface turns exceptions into results. Each family of functions names the errors that it
// reports by their own code; callers rely on everything else being TirelResult::Failure.
#pragma once

#include <type_traits>
#include <utility>

#include "cardlib/errors.h"
#include "cardlib/flat/result.h"

namespace valcora {

enum class CatchList {
    None,
    Commands,
    SelectAndParse,
    Connection,
    Reconnection,
    Disconnection,
    Atr,
    CardEvents,
    RawExchange,
    TransmitSizes,
    BeginTransaction,
    EndTransaction,
};

TirelResult ResultOfError(CatchList list, const TirelLib::Error& error) noexcept;

// Runs the body of a flat function, which returns a TirelResult or, when it has none to choose, nothing.
template <class Body>
TirelResult Catching(CatchList list, Body&& body) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
            std::forward<Body>(body)();
            return TirelResult::Ok;
        } else {
            return std::forward<Body>(body)();
        }
    } catch (const TirelLib::Error& error) {
        return ResultOfError(list, error);
    } catch (...) {
        return TirelResult::Failure;
    }
}

}  // namespace valcora
