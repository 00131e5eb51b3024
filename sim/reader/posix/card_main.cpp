// usage: sim_card_in_pcscd [PROFILE]   for a Linux program: the card is in a private pcscd's virtual reader
//        sim_card_for_wine [PROFILE]   for a program under Wine: the card is in the shared reader
//
// Puts a simulated card, fresh from the factory, into a reader, and keeps the reader until this program is
// stopped with Ctrl-C, SIGTERM or SIGHUP. Standard output gets shell commands: what a program needs in its
// environment to reach the reader, the reader's name in SIM_CARD_READER and, for Wine, the stand-in
// winscard.dll in SIM_CARD_WINSCARD, with comments that say what to do with it. PROFILE is standard (the
// default), biometric, protected, secure, old or pre-issued. docs/stand-in-reader.md tells how to run a host
// against the card.
//
// Each line on standard input is an order, while the reader goes on:
//   out   takes the card out of the reader
//   in    puts the same card back
//   new   puts in a card fresh from the factory, of the same profile, in place of the old one, which is gone
// Standard error gets a word for the person who started it, and one for each order. The end of standard input
// changes nothing, so that the program can run with none, in the background: the card stays as it is until
// the program is stopped.
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "sim/reader/posix/sockets.h"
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

void Say(const char* words) {
    std::fprintf(stderr, "%s\n", words);
}

// The person's hand on the card. The reader goes on whatever it does.
class Hand {
public:
    Hand(TestReader& reader, Profile profile) : m_reader(reader), m_profile(profile) {}

    void Obey(std::string_view order) {
        if (order == "out") {
            TakeOut();
        } else if (order == "in") {
            PutBack();
        } else if (order == "new") {
            m_reader.InsertNew(m_profile);
            m_cardIn = true;
            Say("A card fresh from the factory is in the reader. The one before it is gone.");
        } else if (!order.empty()) {
            std::fprintf(stderr, "Not an order: %.*s. The orders are out, in and new.\n",
                         static_cast<int>(order.size()), order.data());
        }
    }

private:
    void TakeOut() {
        if (!m_cardIn) {
            Say("The reader is empty already.");
            return;
        }
        m_reader.Remove();
        m_cardIn = false;
        Say("The card is out of the reader.");
    }

    void PutBack() {
        if (m_cardIn) {
            Say("The card is in the reader already.");
            return;
        }
        m_reader.Reinsert();
        m_cardIn = true;
        Say("The card is back in the reader.");
    }

    TestReader& m_reader;
    Profile m_profile;
    bool m_cardIn = true;
};

// Reads the orders, a line at a time; a last line without its end counts too.
class Orders {
public:
    // False once there are no more: at the end of the input, or when the input cannot be read, as by a job in
    // the background of a terminal.
    bool Read(Hand& hand) {
        std::array<char, 256> bytes{};
        const ssize_t count = TEMP_FAILURE_RETRY(read(STDIN_FILENO, bytes.data(), bytes.size()));
        if (count <= 0) {
            hand.Obey(Trimmed(std::exchange(m_partial, {})));
            return false;
        }
        m_partial.append(bytes.data(), static_cast<std::size_t>(count));
        for (std::size_t end = m_partial.find('\n'); end != std::string::npos; end = m_partial.find('\n')) {
            const std::string line = m_partial.substr(0, end);
            m_partial.erase(0, end + 1);
            hand.Obey(Trimmed(line));
        }
        return true;
    }

private:
    static std::string_view Trimmed(std::string_view line) {
        constexpr std::string_view kBlanks = " \t\r";
        const std::size_t start = line.find_first_not_of(kBlanks);
        if (start == std::string_view::npos) {
            return {};
        }
        return line.substr(start, line.find_last_not_of(kBlanks) + 1 - start);
    }

    std::string m_partial;
};

// Standard input is a terminal that another job has.
bool InBackgroundOfTerminal() {
    return isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) != getpgrp();
}

// Until a stop signal comes.
void ObeyUntilStopped(const sigset_t& stop, const std::string& readerName, Hand& hand) {
    const int signals = Checked(signalfd(-1, &stop, SFD_CLOEXEC), "signalfd");
    bool reading = !InBackgroundOfTerminal();
    std::fprintf(stderr, "A card fresh from the factory is in the reader \"%s\". %s\n", readerName.c_str(),
                 reading
                     ? "Type out to take it out, in to put it back, or new for a fresh one in its place. "
                       "Stop this program to end the reader."
                     : "This program is in the background of the terminal and takes no orders. Stop it to "
                       "end the reader.");
    Orders orders;
    while (true) {
        std::array<pollfd, 2> watched = {{{.fd = signals, .events = POLLIN}, {.fd = -1, .events = POLLIN}}};
        if (reading) {
            watched[1].fd = STDIN_FILENO;
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            Checked(errno == EINTR ? 0 : -1, "poll");
            continue;
        }
        if (watched[0].revents != 0) {
            close(signals);
            return;
        }
        if (watched[1].revents != 0 && !orders.Read(hand)) {
            reading = false;
            Say("No more orders: the card stays as it is until this program is stopped.");
        }
    }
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
    // A job in the background that reads the terminal would be stopped, and the card with it. Ignored, the
    // read fails instead.
    std::signal(SIGTTIN, SIG_IGN);

#ifdef VALCORA_WINSCARD_STAND_IN
    const Server server;
    TestReader reader{profile};
    ExportOwn(kServerPortVariable);
    // Wine's own winscard.dll answers unless told to give way. Its copy in the system folder also hides one
    // along WINEPATH, so the stand-in must lie beside the program.
    std::printf(
        "# A Windows program reaches the card only through the stand-in winscard.dll named below: copy it\n"
        "# beside the program, never ship it, and run the program in a Wine prefix of your own.\n");
    Export("WINEDLLOVERRIDES", "winscard=n,b");
    Export("SIM_CARD_WINSCARD", VALCORA_WINSCARD_STAND_IN);
#else
    TestReader reader{profile};
    ExportOwn("PCSCLITE_CSOCK_NAME");
#endif
    Export("SIM_CARD_READER", reader.Name());
    std::fflush(stdout);

    Hand hand{reader, profile};
    ObeyUntilStopped(stop, reader.Name(), hand);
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
