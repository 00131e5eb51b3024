#include "sim/host/library.h"

#include <stdexcept>

namespace valcora::sim {

Library::Library(const std::string& fileName) : m_module(platform::LoadDynamicLibrary(fileName)) {
    m_entryPoints = {Find<decltype(SetGlobals)>("SetGlobals"), Find<decltype(GetLibToken)>("GetLibToken")};
    if (m_entryPoints.setGlobals == nullptr || m_entryPoints.getLibToken == nullptr) {
        throw std::runtime_error("cannot load the token library " + fileName);
    }
    UseLogs(&m_primaryLog, &m_secondaryLog);
}

Library::Library(const EntryPoints& entryPoints) : m_entryPoints(entryPoints) {
    UseLogs(&m_primaryLog, &m_secondaryLog);
}

// A loaded library stays loaded: an exception of its making may still be on its way to a handler.
Library::~Library() {
    m_entryPoints.setGlobals(nullptr, nullptr, nullptr, nullptr);
}

void Library::UseLogs(HostTraceLog* primary, HostTraceLog* secondary) {
    m_entryPoints.setGlobals(primary, secondary, nullptr, &m_registry);
}

std::unique_ptr<IToken> Library::NewToken(IHostSlot& slot, const std::string& readerName) const {
    std::unique_ptr<IToken> token{m_entryPoints.getLibToken(&slot, readerName.c_str())};
    if (token == nullptr) {
        throw std::runtime_error("the library made no token for " + readerName);
    }
    return token;
}

}  // namespace valcora::sim
