#include "platform/posix/named_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/posix/environment.h"

namespace valcora::platform {
namespace {

// The locks belong to the open file and not to the process, so two users in one process count as two.
enum class Lock : off_t {
    Gate,   // Exclusive, while joining or leaving.
    Users,  // Shared, while the object is open.
};

struct flock Describe(Lock lock, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(lock);
    range.l_len = 1;
    return range;
}

bool SetLock(const FileDescriptor& file, Lock lock, short type) {
    struct flock range = Describe(lock, type);
    return Uninterrupted([&] { return fcntl(file.Get(), F_OFD_SETLKW, &range); }) == 0;
}

// Reader names may hold any character, '/' included.
std::string PathOf(const std::string& name) {
    std::string path = FolderFromEnvironment("VALCORA_RUNTIME_DIR").value_or("/dev/shm");
    path += "/valcora-" + std::to_string(geteuid()) + '-';
    for (const char character : name) {
        if (character == '/') {
            path += "%2F";
        } else if (character == '%') {
            path += "%25";
        } else {
            path += character;
        }
    }
    return path;
}

// The folder is open to all, so another user could have planted the file.
bool IsPrivate(const FileDescriptor& file) {
    struct stat status {};
    return fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0 && status.st_nlink <= 1;
}

bool IsRemoved(const FileDescriptor& file) {
    struct stat status {};
    return fstat(file.Get(), &status) == 0 && status.st_nlink == 0;
}

}  // namespace

std::unique_ptr<NamedFile> NamedFile::Open(const std::string& name) {
    auto file = EnterGate(name, 0);
    if (file == nullptr) {
        return nullptr;
    }
    if (!file->HasOtherUsers()) {
        errno = ENOENT;
        return nullptr;
    }
    return file->JoinUsersAndLeaveGate() ? std::move(file) : nullptr;
}

std::unique_ptr<NamedFile> NamedFile::OpenOrCreate(const std::string& name, std::size_t size,
                                                   Initialise initialise) {
    auto file = EnterGate(name, O_CREAT);
    if (file == nullptr) {
        return nullptr;
    }
    if (!file->HasOtherUsers()) {
        if (ftruncate(file->m_file.Get(), 0) != 0) {
            return nullptr;
        }
        // Space is claimed now: a full file system would otherwise show as SIGBUS at some later write.
        errno = posix_fallocate(file->m_file.Get(), 0, static_cast<off_t>(size));
        if (errno != 0 || (initialise != nullptr && !initialise(*file))) {
            return nullptr;
        }
    }
    return file->JoinUsersAndLeaveGate() ? std::move(file) : nullptr;
}

NamedFile::~NamedFile() {
    // A forked child shares its parent's locks, and would take the parent's for its own.
    if (getpid() != m_opener) {
        return;
    }
    const int error = errno;
    if (SetLock(m_file, Lock::Gate, F_WRLCK) && !HasOtherUsers() && !IsRemoved(m_file)) {
        unlink(m_path.c_str());
    }
    // Closing alone would not unlock while a view or a forked child keeps the open file alive.
    SetLock(m_file, Lock::Users, F_UNLCK);
    SetLock(m_file, Lock::Gate, F_UNLCK);
    errno = error;
}

void* NamedFile::Map(std::size_t size) const {
    struct stat status {};
    if (fstat(m_file.Get(), &status) != 0) {
        return nullptr;
    }
    if (static_cast<std::size_t>(status.st_size) < size) {
        errno = EINVAL;
        return nullptr;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_file.Get(), 0);
    return view == MAP_FAILED ? nullptr : view;
}

std::unique_ptr<NamedFile> NamedFile::EnterGate(const std::string& name, int openFlags) {
    const std::string path = PathOf(name);
    for (;;) {
        FileDescriptor file{
            open(path.c_str(), openFlags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR)};
        if (!file.IsOpen()) {
            return nullptr;
        }
        if (!IsPrivate(file)) {
            errno = EACCES;
            return nullptr;
        }
        if (!SetLock(file, Lock::Gate, F_WRLCK)) {
            return nullptr;
        }
        // The last user may have removed the file while we waited at the gate.
        if (!IsRemoved(file)) {
            return std::make_unique<NamedFile>(path, std::move(file));
        }
    }
}

// In doubt there are others, so that a file in use is never reset or removed.
bool NamedFile::HasOtherUsers() const {
    struct flock range = Describe(Lock::Users, F_WRLCK);
    return fcntl(m_file.Get(), F_OFD_GETLK, &range) != 0 || range.l_type != F_UNLCK;
}

bool NamedFile::JoinUsersAndLeaveGate() const {
    return SetLock(m_file, Lock::Users, F_RDLCK) && SetLock(m_file, Lock::Gate, F_UNLCK);
}

}  // namespace valcora::platform
