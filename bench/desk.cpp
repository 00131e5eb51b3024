/*
 * Builds the state that benchmarks start from: an initialised card, a reader that holds it and a
 * host connected to it. IssuedCard takes a temporary desk through the set-up and hands back a copy
 * of its card, so a desk built from that copy begins with this work done. A signing desk adds a
 * logged-in user and a key pair. The hosts share one library instance.
 */
#include "bench/desk.h"

#include <filesystem>
#include <stdexcept>

#include "sim/host/signature.h"
#include "tests/support/sandbox.h"

namespace valcora::bench {
namespace {

constexpr const char* kOfficerPin = "officer-pin";

const std::string& WithCard(sim::Reader& reader, sim::SmartCard& card) {
    reader.Insert(card);
    return reader.Name();
}

}  // namespace

sim::Library& BuiltLibrary() {
    static sim::Library library{VALCORA_LIBRARY_FILE};
    return library;
}

sim::Card IssuedCard(sim::Profile profile) {
    static u8 cardsMade = 0;
    sim::CardSettings settings{.profile = profile, .readyMadeRsaKeys = true};
    // The first card gets 1. The byte wraps, so the 257th card would repeat that serial number.
    settings.serial.back() = ++cardsMade;

    Desk desk{sim::Card{settings}};
    desk.host.InitToken(kOfficerPin);
    desk.host.Login(CKU_SO, kOfficerPin);
    desk.host.InitPin(kUserPin);
    desk.reader.Remove();
    return desk.card.Card();
}

sim::Template NumberedCertificate(unsigned number) {
    return sim::Certificate("certificate " + std::to_string(number),
                            sim::Bytes(kCertificateSize, static_cast<u8>(number)));
}

void EmptyDiskCache() {
    std::filesystem::remove_all(std::filesystem::path{test::SandboxAppDataFolder()} / "QenCerts");
}

void Require(bool condition, const char* otherwise) {
    if (!condition) {
        throw std::runtime_error{otherwise};
    }
}

// The host connects while it is constructed, so its argument puts the card in first. This needs
// card and reader declared before host.
Desk::Desk(sim::Card start, std::string readerName)
    : card(std::move(start)), reader(std::move(readerName)), host(BuiltLibrary(), WithCard(reader, card)) {}

void Desk::StoreCertificates(unsigned count) {
    for (unsigned number = 0; number < count; ++number) {
        host.Create(NumberedCertificate(number));
    }
}

SigningDesk::SigningDesk(sim::Profile profile, u32 keyBits)
    : Desk(IssuedCard(profile)), digest(sim::Sha256DigestInfo("a message")) {
    host.Login(CKU_USER, kUserPin);
    key = host.GenerateKeyPair("key", keyBits).privateKey;
}

}  // namespace valcora::bench
