// Names of card files, as the card API takes them. It tells the kinds apart by their dynamic type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "valcora/types.h"

namespace valcora {

class IFID {
public:
    virtual ~IFID() = default;

    // True when `other` is of the same kind and names the same file.
    virtual bool IsEqual(const IFID& other) const = 0;
};

// An elementary file, a key or a folder by its two-byte identifier.
class ShortFID : public IFID {
public:
    explicit ShortFID(u16 id) : m_id(id) {}

    bool IsEqual(const IFID& other) const override;
    [[nodiscard]] u16 Id() const { return m_id; }

private:
    u16 m_id;
};

// A folder by its name. Keeps a copy of the name, which may be null.
class StringFID : public IFID {
public:
    explicit StringFID(const char* name);

    bool IsEqual(const IFID& other) const override;
    [[nodiscard]] bool Equals(const StringFID& other) const { return m_name == other.m_name; }
    [[nodiscard]] const char* Name() const { return m_name ? m_name->c_str() : nullptr; }

private:
    std::optional<std::string> m_name;
};

// The master file. It does not equal ShortFID{0x3F00}.
class MFFID : public IFID {
public:
    bool IsEqual(const IFID& other) const override;
};

// Components in the order of their selection. None may be null, and all must outlive the path.
class PathFID : public IFID {
public:
    PathFID() = default;
    explicit PathFID(std::vector<const IFID*> components);

    // A copy of a path that owns its components would point into the source.
    PathFID(const PathFID&) = delete;
    PathFID& operator=(const PathFID&) = delete;

    bool IsEqual(const IFID& other) const override;
    [[nodiscard]] const std::vector<const IFID*>& Components() const { return m_components; }

protected:
    std::vector<const IFID*> m_components;
};

// A file directly under the master file.
class FIDInMFPathFID : public PathFID {
public:
    explicit FIDInMFPathFID(u16 fileId);

private:
    MFFID m_folder;
    ShortFID m_file;
};

// A file inside the folder of the given name.
class FIDInDFPathFID : public PathFID {
public:
    FIDInDFPathFID(u16 fileId, const char* folderName);

private:
    StringFID m_folder;
    ShortFID m_file;
};

}  // namespace valcora
