// The card as it leaves the factory, and what its system data objects promise.
#pragma once

#include "sim/card/state.h"

namespace valcora::sim::os {

namespace file_id {
inline constexpr u16 kMf = 0x3F00;
inline constexpr u16 kTransportKey = 0x0001;
inline constexpr u16 kCardType = 0x001E;
inline constexpr u16 kPreIssuedMarker = 0x1100;
inline constexpr u16 kOfficerKey = 0x1111;
inline constexpr u16 kUserPin = 0x1112;
inline constexpr u16 kImportKey = 0x1113;
inline constexpr u16 kFingerKey = 0x1122;
}  // namespace file_id

namespace system_tag {
inline constexpr u16 kFreeMemory = 0x0110;
inline constexpr u16 kFreeMemoryAgain = 0x0111;
inline constexpr u16 kVerifiedKeys = 0x0113;
inline constexpr u16 kSerial = 0x0114;
inline constexpr u16 kVersion = 0x0116;
inline constexpr u16 kRevision = 0x0117;
inline constexpr u16 kCapabilities = 0x0118;
inline constexpr u16 kSecureMode = 0x011A;
inline constexpr u16 kFreeMemoryWide = 0x011C;
inline constexpr u16 kTicket = 0x011E;
inline constexpr u16 kFeatures = 0x0124;
}  // namespace system_tag

Storage FactoryStorage(const CardSettings& settings);

// The card does what its system data objects announce and no more, so a test that edits them changes both.
struct Capabilities {
    static Capabilities Of(const Storage& storage);

    std::size_t minModulusSize = 64;
    std::size_t maxModulusSize = 128;
    std::size_t cipherChunkSize = 256;
    bool aes = false;
    bool desEcb = false;
    bool desCbc = false;  // Also the MAC.
    bool sha1 = false;
    bool md5 = false;
    bool sha256 = false;
    bool sha384 = false;
    bool sha512 = false;
    bool rsa = false;
    bool rsaGeneration = false;
    bool x931 = false;
    bool fingers = false;
    bool secureMode = false;
    bool oldVersion = false;
};

}  // namespace valcora::sim::os
