// The few shapes in which the library catches errors.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "valcora/errors.h"

namespace valcora {

// Runs a step whose failure the caller has decided to live with. True when it succeeded.
template <class Step>
bool IgnoringCardErrors(Step&& step) {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const ckExcept&) {
        return false;
    }
}

// As IgnoringCardErrors, for destructors and clean-ups, from which nothing at all may escape.
template <class Step>
bool IgnoringAllErrors(Step&& step) noexcept {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (...) {
        return false;
    }
}

// Runs `work`. When it fails, runs `undo` and passes the first error on, whatever becomes of `undo`.
template <class Work, class Undo>
decltype(auto) UndoingOnFailure(Work&& work, Undo&& undo) {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        IgnoringAllErrors(std::forward<Undo>(undo));
        throw;
    }
}

// Runs `work`, then `close` exactly once. A failure of `close` is reported only when `work` succeeded.
template <class Work, class Close>
auto ClosingWith(Work&& work, Close&& close) {
    if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
        UndoingOnFailure(std::forward<Work>(work), close);
        close();
    } else {
        auto result = UndoingOnFailure(std::forward<Work>(work), close);
        close();
        return result;
    }
}

// Runs `work` for an exported function that reports a PKCS#11 return value and lets no exception out.
template <class Work>
CK_RV ReturnValueOf(Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
        return ckeOK::kCode;
    } catch (const ckExcept& error) {
        return error.code;
    } catch (const std::bad_alloc&) {
        return ckeHostMemory::kCode;
    } catch (...) {
        return ckeGeneralError::kCode;
    }
}

// Runs a clean-up when the scope ends. A failure of the clean-up is dropped; use ClosingWith where it counts.
template <class CleanUp>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(CleanUp cleanUp) : m_cleanUp(std::move(cleanUp)) {}
    ~ScopeExit() { IgnoringAllErrors(m_cleanUp); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    CleanUp m_cleanUp;
};

}  // namespace valcora
