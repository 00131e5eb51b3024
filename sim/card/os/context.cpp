/*
 * Gives a running command its access to the card: finding files, checking rules, tracking verified
 * keys and counting free memory. A Context works on the CardState it was made from, so that state
 * must outlive it. Lookups and checks do not return failures but throw a Refusal with the status
 * word, which lets commands use the results unchecked. Authorize only notes the keys that a
 * one-use rule spends; they stay verified until DropSpentKeys.
 */
#include "sim/card/os/context.h"

#include <algorithm>

namespace valcora::sim::os {
namespace {

File& Existing(File* file) {
    if (file == nullptr) {
        throw Refusal{sw::kFileNotFound};
    }
    return *file;
}

// Compares addresses, so the file must be the object in the tree and not a copy. The root itself
// has no parent and gives null.
File* FindParent(File& root, const File& file) {
    for (File& child : root.children) {
        if (&child == &file) {
            return &root;
        }
        if (File* parent = FindParent(child, file)) {
            return parent;
        }
    }
    return nullptr;
}

u32 Remaining(u32 limit, const File& df) {
    u32 used = 0;
    for (const File& child : df.children) {
        used += child.Footprint();
    }
    // Capped so that overuse leaves 0 instead of wrapping: a limit of 100 with 120 used gives 100
    // - 100.
    return limit - std::min(limit, used);
}

}  // namespace

u32 FreeMemory(const Storage& storage) {
    return Remaining(storage.memory, storage.mf);
}

Context::Context(CardState& state, bool secured)
    : storage(state.storage),
      session(state.session),
      tickets(state.tickets),
      can(Capabilities::Of(state.storage)),
      m_secured(secured) {}

File& Context::Df(const std::string& name) {
    return Existing(storage.mf.FindDf(name));
}

File& Context::ParentOf(const File& file) {
    return Existing(FindParent(storage.mf, file));
}

File& Context::Ef(u16 id) {
    return Existing(CurrentDf().Child(id));
}

File& Context::CurrentEf() {
    Require(session.ef.has_value(), sw::kNoCurrentFile);
    return Ef(*session.ef);
}

File& Context::KeyFile(const KeyRef& key) {
    return As(FileKind::Key, Existing(Df(key.df).Child(key.id)));
}

KeyRef Context::CurrentKey() {
    return {session.df, As(FileKind::Key, CurrentEf()).id};
}

void Context::Select(const std::string& df, std::optional<u16> ef) {
    const File& folder = Df(df);
    // Both checks come before the session changes, so a refused selection leaves the old one in
    // place. Without an EF the current one is cleared.
    Require(!ef || folder.Child(*ef) != nullptr, sw::kFileNotFound);
    session.df = df;
    session.ef = ef;
}

bool Context::Holds(const Condition& condition) const {
    const auto verified = [this](const KeyRef& key) { return IsVerified(key); };
    switch (condition.kind) {
        case Condition::Kind::Always:
            return true;
        case Condition::Kind::AnyOf:
            return std::ranges::any_of(condition.keys, verified);
        case Condition::Kind::AllOf:
            // all_of is true for an empty list, which would open the file to anyone; the first
            // test makes such a condition fail.
            return !condition.keys.empty() && std::ranges::all_of(condition.keys, verified);
        case Condition::Kind::Never:
            break;
    }
    return false;
}

// A file still in creation allows everything. After that, every rule that governs the operation
// must hold with all its conditions, so one satisfied rule does not make up for another that
// fails. An operation that no rule governs is allowed, except the two that compute with a key.
void Context::Authorize(const File& file, u8 operation) {
    if (file.lifeCycle == LifeCycle::Creation) {
        return;
    }
    bool governed = false;
    for (const Rule& rule : file.rules) {
        if (!Governs(rule, operation)) {
            continue;
        }
        governed = true;
        Require(m_secured || !rule.secureMessaging, sw::kAccessDenied);
        for (const Condition& condition : rule.conditions) {
            Require(Holds(condition), sw::kAccessDenied);
            if (rule.autoClear != 0) {
                // Only noted, because a later check in the same command may need the key again.
                m_spentKeys.insert(m_spentKeys.end(), condition.keys.begin(), condition.keys.end());
            }
        }
    }
    // Otherwise anyone could have the officer's key answer its own challenge.
    const bool computes = operation == mode::kEncipher || operation == mode::kDecipher;
    Require(governed || !computes, sw::kAccessDenied);
}

void Context::AuthorizeManagement(const File& file) const {
    Require(file.lifeCycle == LifeCycle::Creation || IsVerified({{}, file_id::kOfficerKey}),
            sw::kAccessDenied);
}

bool Context::IsVerified(const KeyRef& key) const {
    return std::ranges::find(session.verified, key) != session.verified.end();
}

void Context::SetVerified(const KeyRef& key, bool verified) {
    // Erasing first keeps a key that is verified twice from being listed twice.
    std::erase(session.verified, key);
    if (verified) {
        session.verified.push_back(key);
    }
}

void Context::DropSpentKeys() {
    for (const KeyRef& key : m_spentKeys) {
        SetVerified(key, false);
    }
    m_spentKeys.clear();
}

void Context::DropTicket(const KeyRef& key) {
    // A key in another DF may share its id with one of the MF, whose ticket must stay.
    if (key.df.empty()) {
        tickets.byKey.erase(key.id);
    }
}

u32 Context::RoomIn(const File& df) {
    if (&df == &storage.mf) {
        return FreeMemory(storage);
    }
    const u32 above = RoomIn(ParentOf(df));
    // The tightest limit on the way up to the MF wins: a quota of 1000 with 300 used leaves 700,
    // but only 500 if the parent has no more.
    return df.size == 0 ? above : std::min(above, Remaining(df.size, df));
}

File& As(FileKind kind, File& file) {
    Require(file.kind == kind, sw::kWrongFileType);
    return file;
}

File& As(KeyType type, File& file) {
    // The file kind is checked first because the key type defaults to Pin, so a file that is no
    // key could otherwise pass for a PIN.
    Require(As(FileKind::Key, file).key.type == type, sw::kWrongFileType);
    return file;
}

}  // namespace valcora::sim::os
