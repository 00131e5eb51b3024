// A plug-in that the whole process shares.
#pragma once

#include <atomic>

#include "platform/dynamic_library.h"

namespace valcora {

// Once loaded it is never unloaded. A load that failed is tried again at the next need.
class PluginLibrary {
public:
    using Loader = platform::Handle (*)();

    constexpr explicit PluginLibrary(Loader loader) : m_loader(loader) {}

    bool EnsureLoaded() {
        if (m_handle == nullptr) {
            // Threads that race here may each load it; the first to succeed decides.
            platform::Handle none = nullptr;
            m_handle.compare_exchange_strong(none, m_loader());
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
    std::atomic<platform::Handle> m_handle = nullptr;
};

}  // namespace valcora
