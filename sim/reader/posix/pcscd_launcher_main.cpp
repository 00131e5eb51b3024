// usage: sim_pcscd_launcher FOLDER READER_NAME
//
// Becomes pcscd, inside namespaces of its own, with its socket in FOLDER. The virtual reader listens on a
// port that exists only in there; a socket that can reach it is handed back through standard input.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/reader/posix/private_pcscd.h"
#include "sim/reader/posix/sockets.h"

namespace valcora::sim {
namespace {

constexpr const char* kDrivers = "/usr/lib/pcsc/drivers";
constexpr const char* kVirtualDriver = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
constexpr const char* kDriverCopy = "/run/libifdvpcd.so";
constexpr const char* kSocketFolder = "/run/pcscd";
constexpr const char* kConfiguration = "/run/reader.conf";

void WriteText(const char* path, const std::string& text) {
    std::ofstream file{path};
    file << text << std::flush;
    Checked(file ? 0 : -1, path);
}

// Root needs no user namespace, and some systems forbid them.
void EnterNamespaces() {
    constexpr int kNamespaces = CLONE_NEWNS | CLONE_NEWNET;
    if (unshare(kNamespaces) != 0) {
        const std::string user = std::to_string(geteuid());
        const std::string group = std::to_string(getegid());
        Checked(unshare(kNamespaces | CLONE_NEWUSER), "unshare");
        WriteText("/proc/self/setgroups", "deny");
        WriteText("/proc/self/uid_map", "0 " + user + " 1");
        WriteText("/proc/self/gid_map", "0 " + group + " 1");
    }
    Checked(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "detaching the mounts");
}

void Hide(const char* folder) {
    Checked(mount("tmpfs", folder, "tmpfs", 0, nullptr), folder);
}

// Without their drivers, the daemon cannot claim the machine's real readers.
void ArrangeFiles(const char* folder, const std::string& readerName) {
    Hide("/run");
    std::filesystem::copy_file(kVirtualDriver, kDriverCopy);
    Hide(kDrivers);
    std::filesystem::create_directory(kSocketFolder);
    Checked(mount(folder, kSocketFolder, nullptr, MS_BIND, nullptr), kSocketFolder);
    const std::string port = std::to_string(PrivatePcscd::kCardPort);
    WriteText(kConfiguration, "FRIENDLYNAME \"" + readerName + "\"\nDEVICENAME /dev/null:" + port +
                                  "\nLIBPATH " + kDriverCopy + "\nCHANNELID " + port + "\n");
}

void BringUpLoopback() {
    const Socket any = NewSocket();
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    request.ifr_flags = IFF_UP;
    Checked(ioctl(static_cast<int>(any.Native()), SIOCSIFFLAGS, &request), "bringing up loopback");
}

void HandBack(const Socket& socket) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{
        .msg_iov = &data, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
    cmsghdr* const header = CMSG_FIRSTHDR(&message);
    header->cmsg_len = CMSG_LEN(sizeof(int));
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    const auto descriptor = static_cast<int>(socket.Native());
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    Checked(static_cast<int>(sendmsg(STDIN_FILENO, &message, 0)), "sendmsg");
}

void BecomePcscd(const char* folder, const char* readerName) {
    EnterNamespaces();
    // If the parent is gone already, handing the socket back fails.
    Checked(prctl(PR_SET_PDEATHSIG, SIGKILL), "prctl");
    ArrangeFiles(folder, readerName);
    BringUpLoopback();
    HandBack(NewSocket());
    Checked(execl("/usr/sbin/pcscd", "pcscd", "--foreground", "--config", kConfiguration, nullptr), "pcscd");
}

}  // namespace
}  // namespace valcora::sim

int main(int argc, char** argv) {
    try {
        if (argc != 3) {
            throw std::invalid_argument("usage: sim_pcscd_launcher FOLDER READER_NAME");
        }
        valcora::sim::BecomePcscd(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return EXIT_FAILURE;
}
