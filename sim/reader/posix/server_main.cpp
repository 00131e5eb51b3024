// usage: sim_reader_server COMMAND [ARGUMENT...]
//
// Runs a command, usually a Windows program under Wine, and serves readers and simulated cards to it and its
// children until it ends. The exit status is the command's.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sim/reader/posix/server.h"
#include "sim/reader/test_reader.h"

namespace valcora::sim {
namespace {

class Controller {
public:
    Message operator()(const Message& request) {
        if (m_keeper == nullptr) {
            m_keeper = TestReader::NewKeeper();
        }
        Message answer{{}, m_keeper->ReaderName()};
        try {
            if (!request.data.empty()) {
                answer.handle =
                    m_keeper->Obey(TestReader::Order{request.data[0]}, static_cast<u16>(request.handle));
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "sim_reader_server: %s\n", error.what());
            answer.result = pcsc::kInvalidHandle;
        }
        return answer;
    }

private:
    std::shared_ptr<TestReader::Keeper> m_keeper;
};

int Run(char** command) {
    const Server server{[] { return Controller{}; }};
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, command[0], nullptr, nullptr, command, environ); error != 0) {
        std::fprintf(stderr, "sim_reader_server: %s: %s\n", command[0], std::strerror(error));
        return EXIT_FAILURE;
    }
    int status = 0;
    const bool exited = TEMP_FAILURE_RETRY(waitpid(child, &status, 0)) == child && WIFEXITED(status);
    return exited ? WEXITSTATUS(status) : EXIT_FAILURE;
}

}  // namespace
}  // namespace valcora::sim

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: sim_reader_server COMMAND [ARGUMENT...]\n", stderr);
        return EXIT_FAILURE;
    }
    return valcora::sim::Run(argv + 1);
}
