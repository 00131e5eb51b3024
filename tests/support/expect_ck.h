#pragma once

#include <gtest/gtest.h>

#include <string>

#include "valcora/errors.h"

namespace valcora::test {

// The name of the ckExcept that `action` throws, or "ckeOK" when it returns.
template <class Action>
std::string OutcomeOf(Action&& action) {
    try {
        action();
        return "ckeOK";
    } catch (const ckExcept& error) {
        return error.name;
    }
}

}  // namespace valcora::test

// EXPECT_CK(token.Login(...), ckePinIncorrect); ckeOK stands for success, returned or thrown.
#define EXPECT_CK(statement, Error) \
    EXPECT_EQ(::valcora::test::OutcomeOf([&] { statement; }), #Error) << #statement
