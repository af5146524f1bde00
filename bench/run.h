// What the benchmark families of one run share: the library (and a changed
// build beside it) with the photographs, the variants they time in turn, and
// the process's own figures they read around each call.
#pragma once

#include "workload.h"

#include <chrono>
#include <string>
#include <vector>

namespace bench {

inline constexpr int variantCount = 3;
inline int index(Variant variant) { return static_cast<int>(variant); }

struct Run {
    Workbench workbench;
    std::vector<Variant> variants;  // library, [candidate], baseline
    bool verbose = false;           // every round's figures on standard error
    bool hasCandidate() const { return workbench.candidate.has_value(); }
};

// Processor time of the whole process so far, OpenCV's worker threads included.
double cpuSeconds();

// Minor page faults of the whole process so far, OpenCV's worker threads included.
double minorFaults();

double secondsSince(std::chrono::steady_clock::time_point start);

// The work folder's PURPOSE/VARIANT folder, made when missing.
std::string folderFor(const Run& run, const std::string& purpose, Variant variant);

}  // namespace bench
