// All that the simulated card knows: what it keeps for good, and what a reset takes away.
#pragma once

#include <optional>

#include "sim/card/file.h"

namespace valcora::sim {

enum class Profile : u8 {
    Standard,
    Biometric,  // Matches fingers.
    Protected,  // PINs are proved by challenge; PINs and keys arrive wrapped.
    Secure,     // As Protected, and refuses the clear forms.
    Old,        // An early version: no application to select, fewer data objects and algorithms.
    PreIssued,  // Has the marker file that makes initialisation keep the officer and fingerprint keys.
};

// What the factory decides.
struct CardSettings {
    Profile profile = Profile::Standard;
    Bytes serial = {0x56, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::string transportPin = "VALCORA1";
    u32 memory = 72 * 1024;
    // Builds key pairs of the common sizes from stored primes instead of searching for new ones.
    bool readyMadeRsaKeys = false;
};

// Survives the loss of power.
struct Storage {
    Profile profile = Profile::Standard;
    Bytes atr;
    u32 memory = 0;
    std::map<u16, Bytes> systemObjects;  // Serial, version, capabilities and so on, by tag.
    File mf;
    std::vector<KeyRef> numberedKeys;  // The control information calls entry i "key i + 1".
    bool readyMadeRsaKeys = false;
    u32 rsaKeysMade = 0;

    bool operator==(const Storage&) const = default;
};

// The card's side of secure messaging. The host keeps its own side across resets, and so does the card.
struct SecureChannel {
    Bytes keys;  // 16 bytes for encryption, then 16 for the MAC.
    u32 counter = 0;
    bool rolling = false;
    Bytes lastMac = Bytes(8);
};

// Lost at a reset.
struct Session {
    std::string df;  // Empty: the MF.
    std::optional<u16> ef;
    std::vector<KeyRef> verified;
    Bytes challenge;
    Bytes chainHeader;  // Of the chained command under way.
    Bytes chainData;
    u8 digestAlgorithm = 0;  // Of the digest under way, which other commands do not interrupt.
    Bytes digestInput;
    std::optional<KeyRef> newestPublicKey;
};

// Survives a reset but not the loss of power.
struct Tickets {
    std::map<u16, Bytes> byKey;
    Bytes lastWrapped;
};

struct CardState {
    Storage storage;
    Session session;
    Tickets tickets;
    std::optional<SecureChannel> channel;
};

}  // namespace valcora::sim
