// usage: sim_card_in_pcscd [PROFILE]   for a Linux program: the card is in a private pcscd's virtual reader
//        sim_card_for_wine [PROFILE]   for a program under Wine: the card is in the shared reader
//
// Puts a simulated card, fresh from the factory, into a reader and keeps it there until this program is
// stopped with Ctrl-C, SIGTERM or SIGHUP. Standard output gets shell commands: what a program needs in its
// environment to reach the reader, the reader's name in SIM_CARD_READER and, for Wine, the stand-in
// winscard.dll in SIM_CARD_WINSCARD. Standard error gets a word for the person who started it. PROFILE is
// standard (the default), biometric, protected, secure, old or pre-issued. docs/stand-in-reader.md tells how
// to run a host against the card.
#include <pthread.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "sim/reader/test_reader.h"
#ifdef VALCORA_WINSCARD_STAND_IN
#include "sim/reader/posix/server.h"
#include "sim/reader/wire.h"
#endif

namespace valcora::sim {
namespace {

constexpr std::array<std::pair<std::string_view, Profile>, 6> kProfiles = {{
    {"standard", Profile::Standard},
    {"biometric", Profile::Biometric},
    {"protected", Profile::Protected},
    {"secure", Profile::Secure},
    {"old", Profile::Old},
    {"pre-issued", Profile::PreIssued},
}};

std::optional<Profile> ProfileNamed(std::string_view name) {
    for (const auto& [known, profile] : kProfiles) {
        if (name == known) {
            return profile;
        }
    }
    return std::nullopt;
}

// In single quotes, in which the shell changes nothing.
std::string Quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string_view{"'\\''"} : std::string_view{&c, 1};
    }
    return quoted + "'";
}

void Export(std::string_view name, std::string_view value) {
    std::printf("export %.*s=%s\n", static_cast<int>(name.size()), name.data(), Quoted(value).c_str());
}

// What the reader put into this process's environment for the programs that it starts.
void ExportOwn(const char* name) {
    const char* const value = std::getenv(name);
    if (value == nullptr) {
        throw std::logic_error(std::string{"the reader set no "} + name);
    }
    Export(name, value);
}

void Run(Profile profile) {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stop, signal);
    }
    // Before the reader starts its threads, which inherit the mask: only the wait below takes these signals,
    // so the card leaves the reader and the daemon ends in good order.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

#ifdef VALCORA_WINSCARD_STAND_IN
    const Server server;
    const TestReader reader{profile};
    ExportOwn(kServerPortVariable);
    // Wine's own winscard.dll answers unless told to give way. Its copy in the system folder also hides one
    // along WINEPATH, so the stand-in must lie beside the program.
    Export("WINEDLLOVERRIDES", "winscard=n,b");
    Export("SIM_CARD_WINSCARD", VALCORA_WINSCARD_STAND_IN);
#else
    const TestReader reader{profile};
    ExportOwn("PCSCLITE_CSOCK_NAME");
#endif
    Export("SIM_CARD_READER", reader.Name());
    std::fflush(stdout);
    std::fprintf(stderr,
                 "A card fresh from the factory is in the reader \"%s\". Stop this program to take it out.\n",
                 reader.Name().c_str());

    int signal = 0;
    sigwait(&stop, &signal);
}

}  // namespace
}  // namespace valcora::sim

int main(int argc, char** argv) {
    const auto profile = valcora::sim::ProfileNamed(argc > 1 ? argv[1] : "standard");
    if (argc > 2 || !profile) {
        std::fprintf(stderr,
                     "usage: %s [PROFILE]\n"
                     "PROFILE: standard, biometric, protected, secure, old or pre-issued\n",
                     argv[0]);
        return EXIT_FAILURE;
    }
    try {
        valcora::sim::Run(*profile);
        return EXIT_SUCCESS;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return EXIT_FAILURE;
    }
}
