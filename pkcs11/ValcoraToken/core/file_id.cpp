#include "valcora/file_id.h"

#include <algorithm>
#include <utility>

namespace valcora {

bool ShortFID::IsEqual(const IFID& other) const {
    const auto* file = dynamic_cast<const ShortFID*>(&other);
    return file != nullptr && file->m_id == m_id;
}

StringFID::StringFID(const char* name) {
    if (name != nullptr) {
        m_name = name;
    }
}

bool StringFID::IsEqual(const IFID& other) const {
    const auto* folder = dynamic_cast<const StringFID*>(&other);
    return folder != nullptr && Equals(*folder);
}

bool MFFID::IsEqual(const IFID& other) const {
    return dynamic_cast<const MFFID*>(&other) != nullptr;
}

PathFID::PathFID(std::vector<const IFID*> components) : m_components(std::move(components)) {}

bool PathFID::IsEqual(const IFID& other) const {
    const auto* path = dynamic_cast<const PathFID*>(&other);
    return path != nullptr &&
           std::ranges::equal(m_components, path->m_components,
                              [](const IFID* mine, const IFID* theirs) { return mine->IsEqual(*theirs); });
}

FIDInMFPathFID::FIDInMFPathFID(u16 fileId) : m_file(fileId) {
    m_components = {&m_folder, &m_file};
}

FIDInDFPathFID::FIDInDFPathFID(u16 fileId, const char* folderName) : m_folder(folderName), m_file(fileId) {
    m_components = {&m_folder, &m_file};
}

}  // namespace valcora
