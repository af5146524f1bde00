// Throughput of host threads calling findcircles at once, each on its own disc
// photograph, with OpenCV's pool as it is and switched off by the host; the
// gain of each thread count is over one host thread with the same pool setting.
#pragma once

#include "run.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace bench {

// Everything measured for one thread count; the series hold one value per round.
struct ThreadFigures {
    int threads = 1;
    bool poolOff = false;
    std::vector<double> callsPerSecond[variantCount];
    std::vector<double> faultsPerCall[variantCount];
    std::vector<double> libraryToBaseline;  // throughput, per round
    int failures = 0;
};

// The rows measured: 1, 2, 4 and all logical cores with OpenCV's pool, and one
// and all cores without it.
std::vector<ThreadFigures> threadRows();

// The benchmark of one row.
void benchThreads(benchmark::State& state, const Run& run, ThreadFigures& figures);

// The table of the figures and the line of the target (an all-core gain of the
// library at least the baseline's).
void printThreadSummary(const Run& run, const std::vector<ThreadFigures>& figures);
void printThreadTarget(const std::vector<ThreadFigures>& figures);

}  // namespace bench
