// The security attributes with which named objects are created.
#pragma once

#include <windows.h>

#include "platform/handle.h"

namespace valcora::platform {

class ObjectSecurity {
public:
    explicit ObjectSecurity(ObjectAccess access);
    ObjectSecurity(const ObjectSecurity&) = delete;
    ObjectSecurity& operator=(const ObjectSecurity&) = delete;

    // When this is false no object must be created.
    [[nodiscard]] bool IsValid() const { return m_isValid; }
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

private:
    bool AdmitEveryone();

    static constexpr DWORD kAccessListSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + sizeof(SID));

    alignas(DWORD) BYTE m_accessList[kAccessListSize]{};
    SECURITY_DESCRIPTOR m_descriptor{};
    SECURITY_ATTRIBUTES m_attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    bool m_isValid;
};

}  // namespace valcora::platform
