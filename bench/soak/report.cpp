/*
 * Runs the measurements of the soak one section at a time and turns their figures into Markdown.
 * The calls made alone run in this process; the soak, the host models and the thread probes come
 * back from child processes as figures looked up by name. callsHeld judges the calls of a run for
 * both the soak and the host models, and its answer goes into the result those sections return.
 * Resident-set growth decides only the soak's result, and the probes return no result at all.
 */
#include "report.h"

#include "call_mix.h"
#include "child_runs.h"
#include "host_run.h"
#include "library.h"
#include "thread_state_probe.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace soak {
namespace {

// A fraction, like the growth figure it is compared with; both are multiplied by 100 only for
// printing.
constexpr double growthLimit = 0.02;
constexpr double mebibyte = 1024.0 * 1024.0;

double mib(double bytes) { return bytes / mebibyte; }

// The checks every run must pass; prints what failed.
bool callsHeld(const std::string& label, const ChildFigures& f) {
    // A flag instead of an early return lets a run that fails both checks print both messages.
    bool held = true;
    if (f["mismatches"] != 0) {
        std::printf("- %s: %.0f calls differ from the same call alone; the first: %s\n", label.c_str(), f["mismatches"],
                    f.firstMismatch.c_str());
        held = false;
    }
    // Equal totals are not enough: 400 lines where 400 are expected still fail if one of them is
    // foreign, since a frame path must then be missing.
    if (f["log_lines"] != f["expected_log_lines"] || f["foreign_log_lines"] != 0) {
        std::printf("- %s: the failure log holds %.0f lines (%.0f not a frame path of the run), "
                    "%.0f expected\n",
                    label.c_str(), f["log_lines"], f["foreign_log_lines"], f["expected_log_lines"]);
        held = false;
    }
    return held;
}

}  // namespace

void reportCallsAlone(const Options& options, const std::string& photographs, const std::string& folder) {
    const std::string alone = folder + "/alone";
    fs::create_directories(alone);
    // The failure log is a relative path, so the working folder decides where it lands. Entering
    // this folder keeps the log of the calls made alone apart from the work folder's own.
    if (::chdir(alone.c_str()) != 0) throw std::runtime_error("cannot enter " + alone);
    const bench::QuenlarExports exports = bench::loadQuenlar(options.library);
    const std::vector<Reference> reference = referenceRun(exports, photographs, alone);
    std::printf("\n## The calls, each made alone (every run repeats them in a shuffled order)\n\n");
    std::printf("| call | record and files | failure-log lines |\n|---|---|---:|\n");
    for (std::size_t k = 0; k < reference.size(); ++k) {
        std::printf("| %s | %s | %d |\n", callKinds()[k].name, describe(callKinds()[k], reference[k].result).c_str(),
                    reference[k].logLines);
    }
    // Pushes the section out before the next one starts its long runs, so that it is not held in
    // the buffer while progress appears on standard error.
    std::fflush(stdout);
    if (::chdir(folder.c_str()) != 0) throw std::runtime_error("cannot enter " + folder);
}

bool reportSoak(const Options& options, const std::string& photographs, const std::string& folder) {
    const RunRequest soakRun{"soak", HostModel::pool, options.calls, false};
    std::fprintf(stderr, "soak: %ld calls on %d persistent threads...\n", options.calls, options.threads);
    const ChildFigures s = runInChild(options, soakRun, photographs, folder + "/soak");
    std::printf("\n## Soak: %d persistent host threads, %ld calls\n\n", options.threads, options.calls);
    std::printf("- time: %.1f s, %.1f calls/s\n", s["seconds"], s["calls"] / s["seconds"]);
    std::printf("- calls that differ from the same call alone: %.0f; failure log: %.0f lines, "
                "%.0f expected, %.0f not a frame path of the run\n",
                s["mismatches"], s["log_lines"], s["expected_log_lines"], s["foreign_log_lines"]);
    // A half-way level of 200 MiB and an end of 203 MiB give 0.015, which is steady; an end of 205
    // MiB gives 0.025, which is not. A shrinking resident set gives a negative growth and passes.
    const bool steady = s["growth"] <= growthLimit;
    std::printf("- resident set, %.0f samples: start %.1f MiB, half %.1f MiB, end %.1f MiB; "
                "min %.1f MiB, max %.1f MiB (second half's max %.1f MiB)\n",
                s["samples"], mib(s["start"]), mib(s["half"]), mib(s["end"]), mib(s["min"]), mib(s["max"]),
                mib(s["second_half_max"]));
    std::printf("- growth of the second half (end over half): %+.2f %% (limit %+.0f %%): %s\n", 100.0 * s["growth"],
                100.0 * growthLimit, steady ? "steady" : "GROWING");
    std::printf("- by tenths of the calls (MiB):");
    // Eleven values, tenth0 to tenth10, because both ends of the run are included.
    for (int tenth = 0; tenth <= 10; ++tenth) {
        std::printf(" %.1f", mib(s["tenth" + std::to_string(tenth)]));
    }
    std::printf("\n- at the end: %.0f malloc arenas, %.1f MiB arena heaps (%.1f MiB in use, "
                "%.1f MiB at the start), %.1f MiB mapped blocks, %.0f threads\n",
                s["arenas"], mib(s["heap"]), mib(s["in_use"]), mib(s["in_use_at_start"]), mib(s["mapped"]),
                s["threads_at_end"]);
    // Called before the two results are combined, so that differing calls are reported even when
    // the growth alone fails the soak.
    const bool held = callsHeld("soak", s);
    std::fflush(stdout);
    return steady && held;
}

bool reportHostModels(const Options& options, const std::string& photographs, const std::string& folder) {
    // The two host models, first with the default arenas and then with the limit switched on by
    // the last field. The order fixes the table's rows and the numbers of the model folders.
    const std::vector<RunRequest> requests = {
        {"pool", HostModel::pool, options.compareCalls, false},
        {"thread per call", HostModel::threadPerCall, options.compareCalls, false},
        {"pool, MALLOC_ARENA_MAX=2", HostModel::pool, options.compareCalls, true},
        {"thread per call, MALLOC_ARENA_MAX=2", HostModel::threadPerCall, options.compareCalls, true},
    };
    // Filled in the order of requests, since the table below pairs the two by index.
    std::vector<ChildFigures> results;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        std::fprintf(stderr, "host model %zu of %zu: %s, %ld calls...\n", i + 1, requests.size(),
                     requests[i].label.c_str(), requests[i].calls);
        results.push_back(runInChild(options, requests[i], photographs, folder + "/model" + std::to_string(i)));
    }
    std::printf("\n## Host models: %ld calls each, %d calls at a time\n\n", options.compareCalls, options.threads);
    std::printf("| host | time s | start MiB | half MiB | end MiB | max MiB | growth, whole run | "
                "growth, second half | arenas | arena heaps MiB | in use MiB | in use, growth "
                "per call | threads at end |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    bool held = true;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const ChildFigures& f = results[i];
        // The first growth compares the end with the start, so it includes warming up; the second
        // leaves the first half out. The per-call figure stays in bytes: 8000000 bytes more in use
        // after 4000 calls print as 2000 B. It divides by the number of calls, so this section
        // needs compareCalls above 0, which main checks.
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %+.1f %% | %+.1f %% | %.0f | "
                    "%.1f | %.1f | %.0f B | %.0f |\n",
                    requests[i].label.c_str(), f["seconds"], mib(f["start"]), mib(f["half"]), mib(f["end"]),
                    mib(f["max"]), 100.0 * (f["end"] - f["start"]) / f["start"], 100.0 * f["growth"], f["arenas"],
                    mib(f["heap"]), mib(f["in_use"]), (f["in_use"] - f["in_use_at_start"]) / f["calls"],
                    f["threads_at_end"]);
        // callsHeld stands on the left so that it still runs, and prints its findings, after an
        // earlier run has failed.
        held = callsHeld(requests[i].label, f) && held;
    }
    return held;
}

void reportThreadProbes(const Options& options) {
    std::printf("\n## What a thread leaves behind: %ld short-lived threads, %d at a time, "
                "each doing one thing\n\n",
                options.probeThreads, options.threads);
    std::printf("| each thread | in use, growth | per thread | resident set, growth |\n");
    std::printf("|---|---:|---:|---:|\n");
    // The thread that does nothing comes first as the base line: what the other two rows show
    // beyond it comes from the work and not from the thread itself.
    for (ThreadWork work : {ThreadWork::nothing, ThreadWork::tbbParallelFor, ThreadWork::openCvParallelFor}) {
        std::fprintf(stderr, "thread-state probe: %s...\n", workName(work));
        const ChildFigures f = probeInChild(options, work);
        std::printf("| %s | %.2f MiB | %.0f B | %.1f MiB |\n", workName(work), mib(f["in_use_growth"]),
                    f["in_use_growth"] / f["threads"], mib(f["resident_growth"]));
    }
}

}  // namespace soak
