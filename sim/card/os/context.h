// The card as one command sees it: selection, access checks and memory.
#pragma once

#include "sim/card/os/profiles.h"
#include "sim/card/os/rules.h"

namespace valcora::sim::os {

u32 FreeMemory(const Storage& storage);

// Whatever is missing or not allowed refuses the command.
class Context {
public:
    Context(CardState& state, bool secured);

    // Files. A DF's name is empty for the MF.
    File& Df(const std::string& name);
    File& CurrentDf() { return Df(session.df); }
    File& ParentOf(const File& file);
    File& Ef(u16 id);  // In the current DF.
    File& CurrentEf();
    File& KeyFile(const KeyRef& key);
    KeyRef CurrentKey();

    // Changes nothing unless the DF and the file exist.
    void Select(const std::string& df, std::optional<u16> ef = std::nullopt);

    // The rules of a file do not count until it is activated.
    void Authorize(const File& file, u8 operation);
    // Attributes of an activated file belong to the officer.
    void AuthorizeManagement(const File& file) const;

    bool IsVerified(const KeyRef& key) const;
    void SetVerified(const KeyRef& key, bool verified);
    // The key's verification ends with this command.
    void Spend(const KeyRef& key) { m_spentKeys.push_back(key); }
    void DropSpentKeys();
    void DropTicket(const KeyRef& key);

    // What may still be stored in the DF, under its own quota and those above it.
    u32 RoomIn(const File& df);

    Storage& storage;
    Session& session;
    Tickets& tickets;
    const Capabilities can;

private:
    bool Holds(const Condition& condition) const;

    bool m_secured;
    std::vector<KeyRef> m_spentKeys;
};

// The file, if it is of that kind or key type.
File& As(FileKind kind, File& file);
File& As(KeyType type, File& file);

}  // namespace valcora::sim::os
