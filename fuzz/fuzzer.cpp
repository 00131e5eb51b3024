// Connects the targets to libFuzzer, which leaves options that begin with two dashes alone:
//   --list           prints the targets' names
//   --target=NAME    the target to run
//   --seeds=FOLDER   first writes the target's seeds there
#include <cstdio>
#include <cstdlib>
#include <random>

#include "fuzz/support/input.h"
#include "fuzz/support/target.h"
#include "tests/token/support/rig.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace valcora::fuzz {
namespace {

const Target* chosen = nullptr;

std::optional<std::string> OptionIn(std::span<char*> arguments, std::string_view prefix) {
    for (const std::string_view argument : arguments) {
        if (argument.starts_with(prefix)) {
            return std::string{argument.substr(prefix.size())};
        }
    }
    return std::nullopt;
}

void WriteSeeds(const std::string& folder) {
    std::size_t number = 0;
    for (const Bytes& seed : chosen->seeds()) {
        WriteWholeFile(folder + "/seed-" + std::to_string(++number), seed);
    }
}

void Initialize(std::span<char*> arguments) {
    const auto found = Targets().find(OptionIn(arguments, "--target=").value_or(""));
    if (found == Targets().end()) {
        const bool asked = OptionIn(arguments, "--list").has_value();
        if (!asked) {
            std::puts("Pass --target= with one of:");
        }
        for (const auto& entry : Targets()) {
            std::puts(entry.first.c_str());
        }
        std::exit(asked ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    chosen = &found->second;
    test::LinkedLibrary();
    if (const auto folder = OptionIn(arguments, "--seeds=")) {
        WriteSeeds(*folder);
    }
}

// A byte more or less would give every later record another meaning, so records come and go whole.
std::size_t MutateRecords(MutableByteView room, std::size_t size, unsigned seed) {
    const std::size_t recordSize = chosen->recordSize;
    std::mt19937 random{seed};
    Bytes records = CopyOf(room.first(size));
    records.resize(std::max(size - size % recordSize, recordSize));
    const auto at = records.begin() + random() % (records.size() / recordSize) * recordSize;

    switch (random() % 8) {
        case 0:
            records.erase(at, at + recordSize);
            break;
        case 1:
        case 2:
            LLVMFuzzerMutate(&*at, recordSize, recordSize);
            break;
        case 3:
            std::generate_n(at, recordSize, std::ref(random));
            break;
        default:
            std::generate_n(records.insert(at + recordSize, recordSize, 0), recordSize, std::ref(random));
            break;
    }
    records.resize(std::min(records.size(), room.size()));
    std::ranges::copy(records, room.begin());
    return records.size();
}

}  // namespace
}  // namespace valcora::fuzz

// libFuzzer looks the optional ones up by name.
#pragma GCC visibility push(default)

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    valcora::fuzz::Initialize({*argv, static_cast<std::size_t>(*argc)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    valcora::fuzz::chosen->run({data, size});
    if (testing::Test::HasFailure()) {
        std::abort();
    }
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
    return valcora::fuzz::chosen->recordSize == 0 ? LLVMFuzzerMutate(data, size, maxSize)
                                                  : valcora::fuzz::MutateRecords({data, maxSize}, size, seed);
}

#pragma GCC visibility pop
