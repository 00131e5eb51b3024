/*
 * Runs the table of operations and then, unless a filter is set, the single figures, which end in
 * rows of a name and a value. The same program also serves as the child process of measurements
 * that need one, so its arguments are offered to the child roles first. An exception ends the run
 * with a message and a failing exit code.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/figures.h"
#include "tests/support/child_process.h"
#include "valcora/errors.h"

namespace valcora::bench {
namespace {

void PrintFigures() {
    std::puts("\nTime is the library's own CPU time. CPU adds the simulated card and each round's set-up.\n");
    const double overhead = HostOverhead(sim::Profile::Standard);
    // The call prints the secure card's ratio itself, and the rows below leave it out.
    HostOverhead(sim::Profile::Secure);
    const double instructions = InstructionsPerCommand();
    const CacheFigures caches = MeasureCaches();
    const double scaling = Scaling();
    const double rsaWrap = RsaWrapVersusOpenSsl();
    const HeapFigures heap = MeasureHeap();

    const std::pair<const char*, double> rows[] = {{"host_overhead", overhead},
                                                   {"host_instructions", instructions},
                                                   {"warm_reads", caches.warmReads},
                                                   {"cache_gain", caches.gain},
                                                   {"scaling", scaling},
                                                   {"rsa_wrap_vs_openssl", rsaWrap},
                                                   {"token_kib", heap.tokenKib},
                                                   {"growth_kib", heap.growthKib}};
    std::puts("");
    for (const auto& [name, value] : rows) {
        std::printf("%s %.5g\n", name, value);
    }
}

int Run(int argc, char** argv) {
    int exitCode = EXIT_SUCCESS;
    // A child's arguments name a role and are not benchmark flags, so this has to come before the
    // flags are parsed.
    if (test::RunRole({argv + 1, argv + argc}, exitCode)) {
        return exitCode;
    }
    // Initialize takes the flags it knows out of argc and argv, so what remains is unknown to it.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    RegisterOperations();
    benchmark::RunSpecifiedBenchmarks();
    // A filter asks for part of the table alone, as for profiling.
    if (benchmark::GetBenchmarkFilter().empty()) {
        PrintFigures();
    }
    return EXIT_SUCCESS;
}

}  // namespace
}  // namespace valcora::bench

int main(int argc, char** argv) {
    try {
        return valcora::bench::Run(argc, argv);
    } catch (const valcora::ckExcept& error) {
        std::fprintf(stderr, "The benchmark failed: %s\n", error.name);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "The benchmark failed: %s\n", error.what());
    }
    return EXIT_FAILURE;
}
