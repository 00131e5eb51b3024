#include "platform/shared_memory.h"

#include "platform/windows/object_security.h"

#include <aclapi.h>
#include <sddl.h>

namespace valcora::platform {

Handle OpenSharedMemory(const std::string& name) {
    return OpenFileMappingA(FILE_MAP_WRITE, FALSE, name.c_str());
}

Handle CreateSharedMemory(const std::string& name, u32 size, ObjectAccess access) {
    ObjectSecurity security{access};
    if (!security.IsValid()) {
        return nullptr;
    }
    return CreateFileMappingA(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0, size,
                              name.c_str());
}

bool SetObjectToLowIntegrity(Handle object) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;
    }
    ACL* label = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    const bool applied = GetSecurityDescriptorSacl(descriptor, &present, &label, &defaulted) &&
                         SetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr,
                                         nullptr, nullptr, label) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return applied;
}

void* MapSharedMemory(Handle block, u32 size) {
    return MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, size);
}

bool UnmapSharedMemory(void* view, u32 /*size*/) {
    return UnmapViewOfFile(view);
}

bool CloseSharedMemory(Handle block) {
    return CloseHandle(block);
}

}  // namespace valcora::platform
