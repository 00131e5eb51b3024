#include "valcora/object_id.h"

namespace valcora {

bool IObjectId::IsEqual(const IObjectId& /*other*/) const {
    return false;
}

bool ValcoraObjectId::IsEqual(const IObjectId& other) const {
    const auto& id = dynamic_cast<const ValcoraObjectId&>(other);
    return id.m_id == m_id && id.m_class == m_class;
}

const char* ValcoraObjectId::GetIdString() const {
    m_text[0] = static_cast<char>(m_id);
    return m_text;
}

}  // namespace valcora
