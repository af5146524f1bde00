// The hidden subcommand that runs one of batch's worker processes.
#pragma once

#include "inspect_photograph.h"

#include <cstddef>
#include <string>
#include <vector>

namespace inspect {

inline constexpr const char* batchWorkerName = "batch-worker";

// The arguments that start a worker for a batch of `photoCount` photographs
// whose OpenCV takes `threads` threads.
std::vector<std::string> batchWorkerArguments(const BatchSettings& settings, std::size_t photoCount, unsigned threads);

// Exits 0 when the batch's input ends; a photograph that takes the process
// down is the batch's to answer for.
int runBatchWorker(const std::vector<std::string>& args);

}  // namespace inspect
