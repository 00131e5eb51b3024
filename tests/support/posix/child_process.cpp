/*
 * Starts a child whose standard input and output are one end of a socket pair, and talks to it
 * through the other end. Wait collects the exit code once and keeps it; Kill and the destructor go
 * through Wait too, so that no finished child is left uncollected.
 */
#include "tests/support/child_process.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <system_error>

#include "platform/posix/file_descriptor.h"

namespace valcora::test {

using platform::FileDescriptor;
using platform::Uninterrupted;

struct ChildProcess::System {
    FileDescriptor channel;  // A socket and not a pipe, so that writing to a dead child raises no signal.
    pid_t process = 0;       // 0 once it has been waited for.
    int exitCode = 0;
};

ChildProcess::ChildProcess(const std::string& program, const Arguments& arguments) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::system_error{errno, std::generic_category(), "socketpair"};
    }
    // The parent must not keep this end open, or reading from the other would not come to an end
    // when the child does.
    const FileDescriptor childEnd{ends[1]};
    m_system = std::make_unique<System>(System{FileDescriptor{ends[0]}});

    // The array only points into the caller's strings, which outlive the call. It starts with the
    // program's name and must end with a null pointer.
    std::vector<char*> commandLine{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        commandLine.push_back(const_cast<char*>(argument.c_str()));
    }
    commandLine.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both ends of the pair close when the new program starts, but the copies that dup2 makes stay
    // open.
    posix_spawn_file_actions_adddup2(&actions, childEnd.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childEnd.Get(), STDOUT_FILENO);
    const int error =
        posix_spawnp(&m_system->process, program.c_str(), &actions, nullptr, commandLine.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error and need not set errno. The destructor does not run after
    // this throw, so nothing tries to kill a child that never started.
    if (error != 0) {
        throw std::system_error{error, std::generic_category(), program};
    }
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
    // A moved-from object has no system part and no child to end.
    if (m_system != nullptr) {
        Kill();
    }
}

void ChildProcess::WriteLine(const std::string& line) {
    const std::string text = line + '\n';
    if (send(m_system->channel.Get(), text.data(), text.size(), MSG_NOSIGNAL) != std::ssize(text)) {
        throw std::system_error{errno, std::generic_category(), "writing to the child process"};
    }
}

bool ChildProcess::ReadByte(char& byte) {
    // The end of the stream gives 0 and an error gives -1, and both count as no byte.
    return Uninterrupted([&] { return read(m_system->channel.Get(), &byte, 1); }) == 1;
}

int ChildProcess::Wait() {
    // Cleared first, so that a second call returns the stored code and does not wait for a process
    // id that the system may have given away again.
    if (const pid_t process = std::exchange(m_system->process, 0)) {
        // Closes only the direction to the child: it sees its input end, while its output can
        // still be read.
        shutdown(m_system->channel.Get(), SHUT_WR);
        int status = 0;
        Uninterrupted([&] { return waitpid(process, &status, 0); });
        // An exit with 3 gives 3, an end by SIGKILL gives -9.
        m_system->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    return m_system->exitCode;
}

void ChildProcess::Kill() {
    if (m_system->process != 0) {
        kill(m_system->process, SIGKILL);
        Wait();
    }
}

std::string ThisProgram() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

}  // namespace valcora::test
