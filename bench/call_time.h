// Time per call: each case (one export on one photograph) by the library, a
// changed build and the baseline in interleaved rounds, the order rotated from
// round to round, with the process's processor time and page faults; then one
// call of each into fresh folders, compared byte for byte.
#pragma once

#include "baselines.h"
#include "run.h"
#include "workload.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace bench {

// Rounds per case, by the case's weight.
struct CallRounds {
    int typical = 15;
    int large = 5;
    int grainy = 3;
    int of(Weight weight) const {
        return weight == Weight::grainy ? grainy : weight == Weight::large ? large : typical;
    }
};

// Everything measured for one case; the series hold one value per round.
struct CallFigures {
    bool timed = false;
    std::vector<double> milliseconds[variantCount];
    std::vector<double> cpuMilliseconds[variantCount];  // of the process, workers included
    std::vector<double> faults[variantCount];           // minor page faults of the process
    std::vector<double> libraryToBaseline;
    std::vector<double> cpuLibraryToBaseline;
    std::vector<double> candidateToBaseline;
    // The floor: the baseline's decoding, circle search and encoding alone.
    std::vector<double> floorMilliseconds;
    std::vector<double> libraryToFloor;
    std::vector<PhaseTimes> phases;  // of the baseline
    int libraryIdentical = -1;       // to the baseline: 1 yes, 0 no, -1 not checked
    int candidateIdentical = -1;     // to the library
};

// The benchmark of case `caseIndex` of benchCases().
void benchCall(benchmark::State& state, const Run& run, int caseIndex, CallFigures& figures);

// The tables of the figures and the lines of the targets: each case's own
// (a median library / baseline of at most its `target`), and for the others a
// median of at most 1.02 times the baseline.
void printCallSummary(const Run& run, const CallRounds& rounds, const std::vector<CallFigures>& figures);
void printCallTarget(const std::vector<CallFigures>& figures);

}  // namespace bench
