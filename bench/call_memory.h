// Peak resident growth of one call: each case by every variant in a fresh child
// process (peak_memory.h), with OpenCV's pool as it is and switched off.
#pragma once

#include "run.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace bench {

// Everything measured for one case, in bytes; one value per child process.
struct MemoryFigures {
    std::vector<double> peakBytes[variantCount];         // OpenCV's pool as it is
    std::vector<double> peakBytesPoolOff[variantCount];  // cv::setNumThreads(1)
};

// The benchmark of case `caseIndex` of benchCases(): `rounds` children per
// variant with the pool, one without it.
void benchMemory(benchmark::State& state, const Run& run, int caseIndex, int rounds, MemoryFigures& figures);

// The table of the figures (medians of `rounds`) and the line of the target (a
// peak growth at most the baseline's).
void printMemorySummary(const Run& run, int rounds, const std::vector<MemoryFigures>& figures);
void printMemoryTarget(const std::vector<MemoryFigures>& figures);

}  // namespace bench
