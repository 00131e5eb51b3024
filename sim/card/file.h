// The files of the simulated card, as plain values that a test can read, compare and tamper with.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "sim/card/smart_card.h"

namespace valcora::sim {

// The values are the descriptor bytes of CREATE FILE and of the control information.
enum class FileKind : u8 {
    Transparent = 0x01,
    Linear = 0x03,
    Cyclic = 0x06,
    Key = 0x08,
    DataObjects = 0x10,
    Df = 0x38,
};

enum class LifeCycle : u8 { Creation = 0x03, Operational = 0x05 };

enum class KeyType : u8 { Pin = 0x00, Des = 0x04, Rsa = 0xC0, Aes = 0xC2, Fingers = 0xEA };

// A key named by a rule. `df` is the name of the DF that holds it, empty for the MF.
struct KeyRef {
    std::string df;
    u16 id = 0;

    bool operator==(const KeyRef&) const = default;
};

struct Condition {
    enum class Kind : u8 { Always = 0x90, Never = 0x97, AnyOf = 0xA0, AllOf = 0xAF };

    Kind kind = Kind::Never;
    std::vector<KeyRef> keys;

    bool operator==(const Condition&) const = default;
};

// The operations in `mode` are allowed while all of `conditions` hold.
struct Rule {
    u8 mode = 0;
    std::vector<Condition> conditions;
    bool secureMessaging = false;
    u8 autoClear = 0;  // Not 0: one use takes the verification of the rule's keys away.

    bool operator==(const Rule&) const = default;
};

// Big-endian numbers; a part that the card does not have is empty.
struct RsaKey {
    bool isPrivate = false;
    Bytes n, e, d;

    bool operator==(const RsaKey&) const = default;
};

struct Finger {
    Bytes privateTemplate, publicTemplate;

    bool operator==(const Finger&) const = default;
};

struct Key {
    KeyType type = KeyType::Pin;
    u8 tryLimit = 0;  // 0: no counter.
    u8 triesLeft = 0;
    u8 unblockLimit = 0;  // 0: unlimited.
    u8 unblocksUsed = 0;
    u8 attribute1 = 0;
    u8 attribute2 = 0;
    Bytes secret;  // The PIN, or the DES or AES key.
    RsaKey rsa;
    std::map<u8, Finger> fingers;

    bool operator==(const Key&) const = default;

    bool IsBlocked() const { return tryLimit != 0 && triesLeft == 0; }
};

struct File {
    FileKind kind = FileKind::Df;
    u16 id = 0;        // A DF below the MF has none.
    std::string name;  // Only a DF below the MF has one.
    LifeCycle lifeCycle = LifeCycle::Creation;
    std::vector<Rule> rules;
    // As created: bytes for a transparent file, a data-object file or a secret key, bits for an RSA key, the
    // record length for a record file, the quota (0: none) for a DF.
    u32 size = 0;
    u16 recordLimit = 0;

    Bytes data;                    // Transparent.
    std::vector<Bytes> records;    // Linear and cyclic; record 1 first.
    std::map<u16, Bytes> objects;  // DataObjects.
    Key key;                       // Key.
    std::vector<File> children;    // Df, in order of creation.

    bool operator==(const File&) const = default;

    // The file, other than a DF, directly in this DF; null if there is none.
    File* Child(u16 childId);
    const File* Child(u16 childId) const;
    // The DF of that name at any depth, or this one if it has the name; null if there is none.
    File* FindDf(std::string_view dfName);
    const File* FindDf(std::string_view dfName) const;
    // The card memory taken by this file and all below it.
    u32 Footprint() const;
};

// One line for each file of the tree, with its rules: for failure messages and layout tests.
std::string Describe(const File& file);

}  // namespace valcora::sim
