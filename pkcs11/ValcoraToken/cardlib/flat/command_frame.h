// The steps that every flat card command shares: check the arguments, build, exchange, report.
#pragma once

#include <optional>
#include <type_traits>

#include "cardlib/command_format.h"
#include "cardlib/factory.h"
#include "cardlib/flat/catch_list.h"
#include "valcora/talker.h"

namespace valcora {

struct ReplyBuffer {
    u8* data;
    u32* length;  // The capacity on entry.
};

// A length without its bytes.
inline bool IsDangling(const u8* data, u32 length) {
    return data == nullptr && length != 0;
}

// One call of a flat command function.
struct CommandFrame {
    TirelTalkerHandle talker;
    u16* sw;
    std::optional<ReplyBuffer> reply;  // For a function that returns data.
    bool argumentsValid = true;        // The outcome of the function's own checks.
    bool followRefusal = false;        // A refusal is followed by the command that does nothing.
    CatchList errors = CatchList::Commands;

    // Builds one command with a factory operation, and exchanges it.
    template <class... Parameters>
    TirelResult Send(SmartPtr<TirelLib::IApdu> (TirelLib::IFactory::*build)(Parameters...),
                     std::type_identity_t<Parameters>... arguments) const noexcept {
        return Run([&](TirelLib::IFactory& factory) { return Exchange(*(factory.*build)(arguments...)); });
    }

    // For a function that does more than that: runs `body` with the factory, if the arguments pass.
    template <class Body>
    TirelResult Run(Body&& body) const noexcept {
        const TirelResult checked = CheckArguments();
        return checked != TirelResult::Ok ? checked : Catching(errors, [&] { return body(*GetFactory()); });
    }

    // Transmits the command, stores its status word and copies its reply.
    TirelResult Exchange(TirelLib::IApdu& command) const;

private:
    [[nodiscard]] TirelResult CheckArguments() const noexcept;
};

}  // namespace valcora
