// A fuzz target: one place where outside bytes enter the library. The fuzzer and the replay tests share them.
#pragma once

#include <map>
#include <string>

#include "core/bytes.h"

namespace valcora::fuzz {

struct Target {
    // True when the library accepted the input from beginning to end. A failed expectation of GoogleTest and
    // an exception that comes out of this function are findings.
    bool (*run)(ByteView input);
    // Valid inputs, made afresh so that they follow every change to the card. The library must accept each.
    std::vector<Bytes> (*seeds)();
    // Not 0 when the input is a row of records of this size, which the fuzzer then also adds and drops whole.
    std::size_t recordSize = 0;
};

// By name, which is also that of the target's source file and of its folder in corpus/.
inline std::map<std::string, Target>& Targets() {
    static std::map<std::string, Target> targets;
    return targets;
}

struct Registration {
    Registration(const char* name, const Target& target) { Targets().emplace(name, target); }
};

}  // namespace valcora::fuzz
