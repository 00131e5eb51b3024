// The owner of an open file.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace valcora::platform {

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;

    // Keeps errno, which may still have to report why the file is being given up.
    ~FileDescriptor() {
        if (IsOpen()) {
            const int error = errno;
            close(m_descriptor);
            errno = error;
        }
    }

    [[nodiscard]] bool IsOpen() const { return m_descriptor >= 0; }
    [[nodiscard]] int Get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// Repeats a system call that a signal of the host's interrupted.
template <class Call>
auto Uninterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

}  // namespace valcora::platform
