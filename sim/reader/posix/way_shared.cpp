// The program hosts the reader server, and reaches it as its children do: through the stand-in library.
#include <cstdlib>

#include "sim/reader/posix/server.h"
#include "sim/reader/posix/sockets.h"
#include "sim/reader/reader.h"

namespace valcora::sim {
namespace {

Server StartServer() {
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
