// The token library as one host process sees it: its entry points, the two logs and the handle registry.
#pragma once

#include <string>

#include "platform/dynamic_library.h"
#include "valcora/exports.h"
#include "valcora/token.h"
#include "valcora/trace_log.h"

namespace valcora::sim {

// The library has one set of globals, so a process has one of these at a time. It must outlive its hosts.
class Library {
public:
    struct EntryPoints {
        decltype(SetGlobals)* setGlobals;
        decltype(GetLibToken)* getLibToken;
    };

    // Loads the built library. Throws std::runtime_error when that fails.
    explicit Library(const std::string& fileName);
    // For a program that has the library's code linked in.
    explicit Library(const EntryPoints& entryPoints);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Hands the library other logs, or none, in place of this object's own. They are borrowed.
    void UseLogs(HostTraceLog* primary, HostTraceLog* secondary);

    HostHandleRegistry& Registry() { return m_registry; }

    // Throws std::runtime_error when the library makes none.
    std::unique_ptr<IToken> NewToken(IHostSlot& slot, const std::string& readerName) const;

    // An export of a loaded library, or null: Find<decltype(IsATRSupported)>("IsATRSupported").
    template <class Signature>
    Signature* Find(const char* name) const {
        return platform::FindEntryPoint<Signature>(m_module, name);
    }

private:
    platform::Handle m_module = nullptr;
    EntryPoints m_entryPoints{};
    HostTraceLog m_primaryLog;
    HostTraceLog m_secondaryLog;
    HostHandleRegistry m_registry;
};

}  // namespace valcora::sim
