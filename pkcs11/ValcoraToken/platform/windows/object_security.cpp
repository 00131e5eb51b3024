#include "platform/windows/object_security.h"

namespace valcora::platform {

ObjectSecurity::ObjectSecurity(ObjectAccess access)
    : m_isValid(access == ObjectAccess::Default || AdmitEveryone()) {}

// Programs that run under other accounts in the session share the card, and so must share its cache.
bool ObjectSecurity::AdmitEveryone() {
    SID everyone{SID_REVISION, 1, {SECURITY_WORLD_SID_AUTHORITY}, {SECURITY_WORLD_RID}};
    auto* accessList = reinterpret_cast<ACL*>(m_accessList);
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    return InitializeAcl(accessList, kAccessListSize, ACL_REVISION) &&
           AddAccessDeniedAce(accessList, ACL_REVISION, WRITE_DAC | WRITE_OWNER, &everyone) &&
           AddAccessAllowedAce(accessList, ACL_REVISION, GENERIC_ALL, &everyone) &&
           InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&m_descriptor, TRUE, accessList, FALSE);
}

}  // namespace valcora::platform
