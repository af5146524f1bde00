// A run of mixed calls as a host makes them: on a pool of persistent threads,
// or on a new thread for every call. Every call's record and files are checked
// against the same kind's call made alone, and the failure log against the
// lines those calls add.
#pragma once

#include "call_mix.h"
#include "process_memory.h"
#include "resident_curve.h"

#include <string>
#include <vector>

namespace soak {

enum class HostModel { pool, threadPerCall };

const char* modelName(HostModel model);
HostModel modelFromName(const std::string& name);  // throws on an unknown name

// What one kind gives when called alone, and the failure-log lines it adds.
struct Reference {
    CallResult result;
    int logLines = 0;
};

// Every kind once, one after the other, in `folder` (which must be the working
// folder, the failure log being a relative path).
std::vector<Reference> referenceRun(const bench::QuenlarExports& exports, const std::string& photographFolder,
                                    const std::string& folder);

struct RunSettings {
    HostModel model = HostModel::pool;
    int threads = 16;  // pool threads, or calls in flight at once
    long calls = 20000;
    int sampleIntervalMs = 50;
};

struct RunFigures {
    double seconds = 0;
    long calls = 0;
    long mismatches = 0;  // calls whose record or files differ from the reference
    std::string firstMismatch;
    long logLines = 0;  // in the failure log after the run
    long expectedLogLines = 0;
    long foreignLogLines = 0;  // lines that are no frame path of the run
    CurveFigures curve;
    std::vector<Sample> samples;
    bench::AllocatorFigures allocatorAtStart;  // before the host threads begin
    bench::AllocatorFigures allocator;         // at the end
    int threadsAtEnd = 0;
};

// Runs `settings.calls` calls, the kinds taken in a fixed shuffled order, each
// host thread writing into a folder of its own below `folder` (the working
// folder). Starts from an empty failure log.
RunFigures hostRun(const bench::QuenlarExports& exports, const RunSettings& settings,
                   const std::string& photographFolder, const std::string& folder,
                   const std::vector<Reference>& reference);

}  // namespace soak
