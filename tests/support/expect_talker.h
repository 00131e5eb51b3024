#pragma once

#include <string>

#include "valcora/talker_errors.h"

namespace valcora::test {

// The name of the card-library error that `action` throws; empty when it returns.
template <class Action>
std::string TalkerErrorOf(Action&& action) {
    try {
        action();
        return {};
    } catch (const TirelLib::Error& error) {
        return error.message;
    }
}

}  // namespace valcora::test
