// Peak resident growth of one call, measured in a fresh child process so that no
// earlier call has left memory resident or raised the allocator's thresholds.
#pragma once

#include "workload.h"

#include <string>

namespace bench {

// Runs case `caseIndex` once by `variant` in a child process started from this
// program's own file and returns the growth of its peak resident set, in bytes.
// With `poolOff` the child first calls cv::setNumThreads(1), as a host may, so
// that OpenCV's per-worker buffers drop out and only the call's own images count.
// Throws std::runtime_error when the child fails.
double measurePeakGrowth(const Workbench& bench, Variant variant, int caseIndex, bool poolOff);

// The child's side: `argv` as passed by measurePeakGrowth, after the program
// name and the child flag. Prints the growth on standard output; returns the
// process exit code.
int peakGrowthChild(int argc, char** argv);

// The flag that makes the program run peakGrowthChild.
inline constexpr const char* peakGrowthChildFlag = "--peak-growth-child";

}  // namespace bench
