#include "sim/reader/posix/private_pcscd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/reader/posix/sockets.h"
#include "sim/reader/slot.h"

namespace valcora::sim {
namespace {

// Not under TMPDIR, which a test may have made too long for the address of a socket.
std::string MakeFolder() {
    std::string folder = "/tmp/valcora-pcscd-XXXXXX";
    Checked(mkdtemp(folder.data()) == nullptr ? -1 : 0, "mkdtemp");
    return folder;
}

Socket ReceiveSocket(int line) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{
        .msg_iov = &data, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
    int received = -1;
    if (TEMP_FAILURE_RETRY(recvmsg(line, &message, MSG_CMSG_CLOEXEC)) == 1 &&
        CMSG_FIRSTHDR(&message) != nullptr) {
        std::memcpy(&received, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof received);
    }
    return Socket{received};
}

}  // namespace

PrivatePcscd::PrivatePcscd() : m_folder(MakeFolder()) {
    const std::string friendlyName = UniqueReaderName();
    m_readerName = friendlyName + " 00 00";  // pcscd numbers the reader and its slot.
    try {
        Start(friendlyName);
    } catch (...) {
        Stop();
        throw;
    }
}

PrivatePcscd::~PrivatePcscd() {
    Stop();
}

std::string PrivatePcscd::Log() const {
    std::ifstream file{m_folder + "/log"};
    std::string text;
    std::getline(file, text, '\0');
    return text;
}

void PrivatePcscd::Start(const std::string& friendlyName) {
    // pcscd opens the folder of its socket to all users, so that one lies inside the private one.
    const std::string socketFolder = m_folder + "/run";
    std::filesystem::create_directory(socketFolder);
    Checked(setenv("PCSCLITE_CSOCK_NAME", (socketFolder + "/pcscd.comm").c_str(), 1), "setenv");
    int ends[2] = {};
    Checked(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), "socketpair");
    const Socket ours{ends[0]};
    Socket theirs{ends[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (m_folder + "/log").c_str(), O_WRONLY | O_CREAT,
                                     S_IRUSR | S_IWUSR);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const char* const command[] = {VALCORA_PCSCD_LAUNCHER, socketFolder.c_str(), friendlyName.c_str(),
                                   nullptr};
    const int error =
        posix_spawn(&m_process, command[0], &actions, nullptr, const_cast<char**>(command), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), command[0]);
    }

    theirs = Socket{};
    m_cardSocket = ReceiveSocket(ends[0]);
    if (!m_cardSocket.IsOpen()) {
        throw std::runtime_error("cannot start pcscd: " + Log());
    }
}

// The daemon has nothing to save, and would take a second over a polite signal.
void PrivatePcscd::Stop() {
    if (m_process > 0) {
        kill(m_process, SIGKILL);
        waitpid(m_process, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace valcora::sim
