// A metered card in a reader, with a host that drives it through the built library.
#pragma once

#include "bench/meter.h"
#include "sim/host/host.h"
#include "sim/reader/reader.h"

namespace valcora::bench {

inline constexpr const char* kUserPin = "user-pin";
inline constexpr std::size_t kCertificateSize = 1200;
inline constexpr unsigned kFullZone = 32;  // Objects of one kind.

sim::Library& BuiltLibrary();

// Initialised, with a user PIN, no objects and a serial number of its own.
sim::Card IssuedCard(sim::Profile profile = sim::Profile::Standard);

sim::Template NumberedCertificate(unsigned number);

// Takes every certificate out of the disk cache.
void EmptyDiskCache();

// Ends the run: a figure about work that went wrong would mean nothing.
void Require(bool condition, const char* otherwise);

struct Desk {
    explicit Desk(sim::Card start, std::string readerName = sim::UniqueReaderName());

    // Another token on the same reader, which has seen nothing yet.
    sim::Host NewHost(const sim::HostOptions& options = {}) const {
        return {BuiltLibrary(), reader.Name(), options};
    }

    void StoreCertificates(unsigned count);

    MeteredCard card;
    sim::Reader reader;
    sim::Host host;  // Connected.
};

// A desk whose user is logged in and has a key pair.
struct SigningDesk : Desk {
    explicit SigningDesk(sim::Profile profile, u32 keyBits = 2048);

    void Sign() { host.Sign(key, digest); }

    sim::Bytes digest;
    sim::ObjectHandle key = 0;
};

}  // namespace valcora::bench
