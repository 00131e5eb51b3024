// The file behind a named object. It is private to the user and lives only while somebody has it open.
//
// Every user holds a shared lock on the file, which the kernel drops however the process ends. The last user
// to leave removes the file; one that a killed user left behind has no lock on it, and counts as absent.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/file_descriptor.h"
#include "valcora/types.h"

namespace valcora::platform {

class NamedFile {
public:
    // Prepares a new, zeroed file before any other user can see it.
    using Initialise = bool (*)(const NamedFile& file);

    // Both give null on failure, with errno set.
    static std::unique_ptr<NamedFile> Open(const std::string& name);
    static std::unique_ptr<NamedFile> OpenOrCreate(const std::string& name, std::size_t size,
                                                   Initialise initialise = nullptr);

    NamedFile(std::string path, FileDescriptor file) : m_path(std::move(path)), m_file(std::move(file)) {}
    ~NamedFile();

    // A shared, writable view, for munmap to end; null on failure, also when the file is smaller.
    [[nodiscard]] void* Map(std::size_t size) const;

private:
    static std::unique_ptr<NamedFile> EnterGate(const std::string& name, int openFlags);
    [[nodiscard]] bool HasOtherUsers() const;
    [[nodiscard]] bool JoinUsersAndLeaveGate() const;

    std::string m_path;
    FileDescriptor m_file;
    pid_t m_opener = getpid();
};

}  // namespace valcora::platform
