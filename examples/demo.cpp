// A blank card becomes a token that signs, and a second process finds its objects. Run it with `make demo`.
//
// Each verb of sim::Host is a few lines in sim/host that show the calls, holds and brackets behind it;
// docs/host-contract.md gives the rules. Only the reader and its card are simulated.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "sim/host/host.h"
#include "sim/host/signature.h"
#include "sim/reader/test_reader.h"

namespace {

using namespace valcora;

constexpr const char* kOfficerPin = "officer-secret";
constexpr const char* kUserPin = "user-secret";
constexpr std::string_view kMessage = "Pay the bearer ten crowns.";

void Require(bool condition, const char* complaint) {
    if (!condition) {
        throw std::runtime_error(complaint);
    }
}

// What the second process does.
void ListObjects(const char* libraryFile, const char* readerName) {
    sim::Library library{libraryFile};
    sim::Host host{library, readerName};
    host.Login(CKU_USER, kUserPin);

    for (const auto& [kind, name] : {std::pair{object_kind::kPublicKey, "public key"},
                                     std::pair{object_kind::kPrivateKey, "private key"},
                                     std::pair{object_kind::kCertificate, "certificate"}}) {
        const std::vector<std::string> labels = host.Labels(kind);
        Require(labels.size() == 1, "an object is missing");
        std::printf("    found the %s \"%s\"\n", name, labels.front().c_str());
    }
    host.Logout();
}

void RunSecondProcess(std::string program, std::string libraryFile, std::string readerName) {
    char* const arguments[] = {program.data(), libraryFile.data(), readerName.data(), nullptr};
    pid_t child = 0;
    int status = 0;
    Require(posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ) == 0 &&
                waitpid(child, &status, 0) == child && status == 0,
            "the second process failed");
}

void RunDemo(const char* program, const char* libraryFile) {
    const sim::TestReader reader;
    sim::Library library{libraryFile};
    sim::Host host{library, reader.Name()};

    std::size_t commandsSoFar = 0;
    const auto done = [&](const char* step) {
        const std::size_t before = std::exchange(commandsSoFar, reader.CommandCount());
        std::printf("%-50s %4zu card commands\n", step, commandsSoFar - before);
        std::fflush(stdout);
    };
    done("Connected to a blank card");

    host.InitToken(kOfficerPin, "Demo token");
    done("Initialised the token");

    host.Login(CKU_SO, kOfficerPin);
    host.InitPin(kUserPin);
    host.Logout();
    done("Set the user's PIN as the security officer");

    const sim::SessionHandle session = host.OpenSession();
    host.Login(CKU_USER, kUserPin);
    done("Logged in as the user");

    const sim::KeyPair pair = host.GenerateKeyPair("Signing key", 2048);
    const sim::Bytes modulus = host.Get(pair.publicKey, CKA_MODULUS);
    done("Generated a 2048-bit RSA pair on the card");

    // An authority would now certify the public key. The token never looks into a certificate, so here the
    // bare modulus stands in for one.
    host.Create(sim::Certificate("Signing certificate", modulus));
    done("Stored a certificate");

    const sim::Bytes signature = host.Sign(pair.privateKey, sim::Sha256DigestInfo(kMessage));
    done("Signed a message");

    Require(sim::IsSignatureOf(kMessage, signature, modulus), "the signature is wrong");
    done("Verified the signature with OpenSSL");

    RunSecondProcess(program, libraryFile, reader.Name());
    done("Listed these objects from a second process");

    host.CloseSession(session);
    done("Closed the last session, which logs out");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Require(argc == 2 || argc == 3, "usage: demo LIBRARY_FILE");
        if (argc == 2) {
            RunDemo(argv[0], argv[1]);
        } else {
            ListObjects(argv[1], argv[2]);
        }
        return 0;
    } catch (const ckExcept& error) {
        std::fprintf(stderr, "demo: %s (0x%X)\n", error.name, error.code);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo: %s\n", error.what());
    }
    return 1;
}
