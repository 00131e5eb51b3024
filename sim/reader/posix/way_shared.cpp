// The program hosts the reader server, and reaches it as its children do: through the stand-in library.
#include <openssl/crypto.h>

#include <cstdlib>
#include <stdexcept>

#include "sim/reader/posix/server.h"
#include "sim/reader/posix/sockets.h"
#include "sim/reader/reader.h"

namespace valcora::sim {
namespace {

Server StartServer() {
    // The cards in this process's readers answer on the server's threads, and use OpenSSL there. OpenSSL
    // clears up when the process exits, in the reverse order of starting, and what a thread that is still
    // running then holds is lost. Started first, it clears up after the server has ended all its threads.
    // (With no options, the call does nothing; loading the configuration is what the cards' first call would
    // do.)
    if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) != 1) {
        throw std::runtime_error("OpenSSL does not start");
    }
    std::string path = VALCORA_PCSC_STAND_IN_DIR;
    if (const char* const rest = std::getenv("LD_LIBRARY_PATH")) {
        path.append(":").append(rest);
    }
    Checked(setenv("LD_LIBRARY_PATH", path.c_str(), 1), "setenv");
    return Server{};
}

}  // namespace

void ShareReaders() {
    static const Server server = StartServer();
}

std::unique_ptr<Slot> OpenSlot() {
    ShareReaders();
    return std::make_unique<Reader>();
}

}  // namespace valcora::sim
