// A plug-in that the whole process shares.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/dynamic_library.h"

namespace valcora {

// Once loaded it is never unloaded. A load that failed is tried again at the next need.
class PluginLibrary {
public:
    using Loader = platform::Handle (*)();

    constexpr explicit PluginLibrary(Loader loader) : m_loader(loader) {}

    bool EnsureLoaded() {
        const std::lock_guard lock{m_loading};
        if (m_handle == nullptr) {
            m_handle = m_loader();
        }
        return m_handle != nullptr;
    }

    // Null when the library is not loaded or lacks the entry point.
    template <class Signature>
    [[nodiscard]] Signature* Find(const char* name) const {
        return platform::FindEntryPoint<Signature>(m_handle, name);
    }

private:
    Loader m_loader;
    std::mutex m_loading;
    std::atomic<platform::Handle> m_handle = nullptr;
};

}  // namespace valcora
