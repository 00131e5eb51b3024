// The table of operations, and the figures that follow it. docs/benchmarks.md says what each one means.
// Every function prints a line with the measurements behind its result.
#pragma once

#include "sim/card/state.h"

namespace valcora::bench {

void RegisterOperations();

double HostOverhead(sim::Profile profile);
// The library's own instructions for a login and a signature, for each of their card commands.
double InstructionsPerCommand();

struct CacheFigures {
    double warmReads;
    double gain;
};
CacheFigures MeasureCaches();

double Scaling();
double RsaWrapVersusOpenSsl();

struct HeapFigures {
    double tokenKib;
    double growthKib;
};
HeapFigures MeasureHeap();

}  // namespace valcora::bench
