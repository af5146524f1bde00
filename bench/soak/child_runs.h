// Every run of the soak is a child process of its own, this program started
// again with a flag, so that each begins with a fresh allocator. Both ends are
// here: what the child runs and prints as NAME=VALUE lines, and how the parent
// starts it and reads the figures back.
#pragma once

#include "host_run.h"
#include "options.h"
#include "thread_state_probe.h"

#include <map>
#include <string>

namespace soak {

inline const char* const runChildFlag = "--run-child";
inline const char* const probeChildFlag = "--probe-child";

// The child's side, given argv after its flag; returns the exit status.
// runChild: MODEL THREADS CALLS INTERVAL PHOTOGRAPHS FOLDER LIBRARY, a host run
// (hostRun) in FOLDER, whose curve it also writes to FOLDER/resident.csv.
int runChild(int argc, char** argv);
// runProbeChild: WORK THREADS IN_FLIGHT, a thread-state probe (probeNewThreads).
int runProbeChild(int argc, char** argv);

// The parent's side: the figures a child printed, by name.
struct ChildFigures {
    std::map<std::string, double> values;
    std::string firstMismatch;
    double operator[](const std::string& name) const;  // throws when the child printed no such figure
};

struct RunRequest {
    std::string label;
    HostModel model;
    long calls;
    bool twoArenas;  // MALLOC_ARENA_MAX=2
};

// Runs the request in a child with the options' threads, interval and library,
// in `folder`. Throws when the child fails.
ChildFigures runInChild(const Options& options, const RunRequest& request, const std::string& photographs,
                        const std::string& folder);

// Runs the probe of `work` in a child with the options' probe threads, as many
// at a time as the options' threads. Throws when the child fails.
ChildFigures probeInChild(const Options& options, ThreadWork work);

}  // namespace soak
