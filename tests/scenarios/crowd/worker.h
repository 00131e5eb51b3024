// The processes of the crowd. Each thread owns one object on every shelf, so that the history of an object is
// a plain sequence although the ids, allocation files, journals and counters are everybody's.
//
// A worker takes the reader's name, its place in the crowd and a seed. It obeys these lines:
//     work    each thread changes objects and signs, kStepsOfEachThread times
//     touch   opens and closes a card transaction
//     look    lists and reads every object of the crowd
// It ends each answer with "done", and before that tells:
//     will <name> <state>   before it changes an object
//     did <name> <state>    once the library has reported success
//     saw <name> <state>    when it has listed and read an object
#pragma once

#include "sim/host/host.h"

namespace valcora::test {

inline constexpr const char* kWorkerRole = "Worker";
inline constexpr unsigned kProcesses = 4;
inline constexpr unsigned kThreads = 2;
inline constexpr unsigned kStepsOfEachThread = 2;

inline constexpr const char* kUserPin = "user-pin";
inline constexpr const char* kSigningKey = "signing-key";

// The state of an object that does not exist. Any other names the label and the value.
inline constexpr const char* kAbsent = "absent";

struct Shelf {
    const char* name;
    ObjectKind kind;
    ObjectClass zone;
};

inline constexpr Shelf kShelves[] = {
    {"certificate", object_kind::kCertificate, ObjectClass::Public},
    {"maker", object_kind::kCertificate, ObjectClass::Sorvek},
    {"data", object_kind::kData, ObjectClass::Private},
    {"key", object_kind::kSecretKey, ObjectClass::Private},
};

// The place on a shelf that belongs to one thread.
struct Item {
    Shelf shelf;
    std::string name;
};

std::vector<Item> AllItems();

struct Sighting {
    std::string state = kAbsent;
    sim::ObjectHandle handle = 0;
};

// Throws std::runtime_error for an object that is listed twice, or a key that computes wrongly.
Sighting Look(sim::Host& host, const Item& item);

}  // namespace valcora::test
