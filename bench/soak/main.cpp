// The soak of libQuenlar: 16 persistent host threads make tens of thousands of
// mixed calls (each export's successes and every failure path) through the
// exports bound by name, while the resident set is sampled. The second half of
// the run must not grow by more than 2 % over its start. Then the same mix runs
// as hosts of other kinds run it: a new thread for every call, and both with
// glibc's arenas limited to two (MALLOC_ARENA_MAX=2).
//
// Every run is a child process of its own, so that each starts with a fresh
// allocator. Options:
//   --calls=N          calls of the soak run (default 20000)
//   --threads=N        host threads (default 16)
//   --compare-calls=N  calls of each host-model run (default 4000; 0 leaves them out)
//   --probe-threads=N  short-lived threads of each thread-state probe (default 20000;
//                      0 leaves them out)
//   --interval-ms=N    sampling interval of the resident set (default 50)
//   --library=PATH     the libQuenlar to soak (default: the one built beside)
//   --keep             keep the work folder
// Exit status 0 when the soak's second half grew by at most 2 % and every call of
// every run gave the record, files and log lines of the same call made alone.
#include "call_mix.h"
#include "child_process.h"
#include "host_run.h"
#include "library.h"
#include "opencv_build.h"
#include "thread_state_probe.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef QUENLAR_LIBRARY_PATH
#error "QUENLAR_LIBRARY_PATH names the built libQuenlar"
#endif

namespace fs = std::filesystem;

namespace {

constexpr double growthLimit = 0.02;
constexpr double mebibyte = 1024.0 * 1024.0;
const char* const childFlag = "--run-child";
const char* const probeFlag = "--probe-child";

struct Options {
    long calls = 20000;
    int threads = 16;
    long compareCalls = 4000;
    long probeThreads = 20000;
    int intervalMs = 50;
    std::string library = QUENLAR_LIBRARY_PATH;
    bool keep = false;
};

bool takeOption(const char* argument, const char* name, std::string& value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return false;
    value = argument + length + 1;
    return true;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (takeOption(argv[i], "--calls", value)) {
            options.calls = std::max(1L, std::stol(value));
        } else if (takeOption(argv[i], "--threads", value)) {
            options.threads = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--compare-calls", value)) {
            options.compareCalls = std::max(0L, std::stol(value));
        } else if (takeOption(argv[i], "--probe-threads", value)) {
            options.probeThreads = std::max(0L, std::stol(value));
        } else if (takeOption(argv[i], "--interval-ms", value)) {
            options.intervalMs = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--library", value)) {
            options.library = value;
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            options.keep = true;
        } else {
            throw std::runtime_error(std::string("unknown option ") + argv[i]);
        }
    }
    return options;
}

// ------------------------------------------------------------------ child

// argv after the flag: MODEL THREADS CALLS INTERVAL PHOTOGRAPHS FOLDER LIBRARY.
// Prints the figures as NAME=VALUE lines.
int runChild(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s MODEL THREADS CALLS INTERVAL PHOTOGRAPHS FOLDER LIBRARY\n",
                     childFlag);
        return 2;
    }
    try {
        soak::RunSettings settings;
        settings.model = soak::modelFromName(argv[0]);
        settings.threads = std::stoi(argv[1]);
        settings.calls = std::stol(argv[2]);
        settings.sampleIntervalMs = std::stoi(argv[3]);
        const std::string photographs = argv[4];
        const std::string folder = argv[5];
        fs::create_directories(folder);
        // OpenCV's warnings and libpng's messages about the unreadable files go
        // to a file of the run's own; the figures go to standard output.
        if (std::freopen((folder + "/stderr.log").c_str(), "w", stderr) == nullptr) {
            throw std::runtime_error("cannot open " + folder + "/stderr.log");
        }
        // The failure log is relative to the working folder.
        if (::chdir(folder.c_str()) != 0) throw std::runtime_error("cannot enter " + folder);
        const bench::QuenlarExports exports = bench::loadQuenlar(argv[6]);
        // Also the warm-up: the codecs, OpenCV's worker pool and the first
        // allocations are in place before sampling starts.
        const std::vector<soak::Reference> reference =
            soak::referenceRun(exports, photographs, folder);
        const soak::RunFigures f = soak::hostRun(exports, settings, photographs, folder, reference);
        std::FILE* curve = std::fopen((folder + "/resident.csv").c_str(), "w");
        if (curve != nullptr) {
            std::fprintf(curve, "seconds,calls,resident_bytes\n");
            for (const soak::Sample& sample : f.samples) {
                std::fprintf(curve, "%.3f,%ld,%.0f\n", sample.seconds, sample.callsDone,
                             sample.resident);
            }
            std::fclose(curve);
        }
        const soak::CurveFigures& c = f.curve;
        std::printf("seconds=%.3f\ncalls=%ld\nmismatches=%ld\nlog_lines=%ld\nexpected_log_lines=%ld\n"
                    "foreign_log_lines=%ld\nsamples=%zu\nstart=%.0f\nhalf=%.0f\nend=%.0f\nmin=%.0f\n"
                    "max=%.0f\nsecond_half_max=%.0f\ngrowth=%.6f\narenas=%d\nheap=%.0f\nin_use=%.0f\n"
                    "mapped=%.0f\nin_use_at_start=%.0f\nthreads_at_end=%d\n",
                    f.seconds, f.calls, f.mismatches, f.logLines, f.expectedLogLines,
                    f.foreignLogLines, c.samples, c.start, c.half, c.end, c.min, c.max,
                    c.secondHalfMax, c.growth, f.allocator.arenas, f.allocator.heapBytes,
                    f.allocator.inUseBytes, f.allocator.mappedBytes,
                    f.allocatorAtStart.inUseBytes, f.threadsAtEnd);
        for (int tenth = 0; tenth <= 10; ++tenth) std::printf("tenth%d=%.0f\n", tenth, c.tenths[tenth]);
        std::printf("first_mismatch=%s\n", f.firstMismatch.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::printf("error=%s\n", error.what());
        return 1;
    }
}

// argv after the flag: WORK THREADS IN_FLIGHT. Prints the figures as NAME=VALUE lines.
int runProbeChild(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WORK THREADS IN_FLIGHT\n", probeFlag);
        return 2;
    }
    try {
        const soak::ProbeFigures f = soak::probeNewThreads(
            soak::workFromName(argv[0]), std::stol(argv[1]), std::stoi(argv[2]));
        std::printf("threads=%ld\nin_use_growth=%.0f\nresident_growth=%.0f\n", f.threads,
                    f.inUseGrowth, f.residentGrowth);
        return 0;
    } catch (const std::exception& error) {
        std::printf("error=%s\n", error.what());
        return 1;
    }
}

// ----------------------------------------------------------------- parent

struct ChildFigures {
    std::map<std::string, double> values;
    std::string firstMismatch;
    double operator[](const std::string& name) const {
        const auto at = values.find(name);
        if (at == values.end()) throw std::runtime_error("the run printed no " + name);
        return at->second;
    }
};

struct RunRequest {
    std::string label;
    soak::HostModel model;
    long calls;
    bool twoArenas;  // MALLOC_ARENA_MAX=2
};

ChildFigures parseFigures(const std::string& output);

ChildFigures runInChild(const Options& options, const RunRequest& request,
                        const std::string& photographs, const std::string& folder) {
    const std::vector<std::string> arguments = {
        "quenlar_soak",  childFlag,     soak::modelName(request.model),
        std::to_string(options.threads), std::to_string(request.calls),
        std::to_string(options.intervalMs), photographs, folder, options.library};
    std::vector<std::string> environment;
    if (request.twoArenas) environment.push_back("MALLOC_ARENA_MAX=2");
    const bench::ChildResult child = bench::runSelf(arguments, environment);
    if (!child.exitedZero) {
        throw std::runtime_error("the run '" + request.label + "' failed: " + child.output +
                                 " (its messages: " + folder + "/stderr.log)");
    }
    return parseFigures(child.output);
}

ChildFigures probeInChild(const Options& options, soak::ThreadWork work) {
    const bench::ChildResult child =
        bench::runSelf({"quenlar_soak", probeFlag, soak::workName(work),
                        std::to_string(options.probeThreads), std::to_string(options.threads)});
    if (!child.exitedZero) {
        throw std::runtime_error(std::string("the probe '") + soak::workName(work) +
                                 "' failed: " + child.output);
    }
    return parseFigures(child.output);
}

ChildFigures parseFigures(const std::string& output) {
    ChildFigures figures;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (name == "first_mismatch") {
            figures.firstMismatch = value;
        } else {
            figures.values[name] = std::stod(value);
        }
    }
    return figures;
}

// The checks every run must pass; prints what failed.
bool callsHeld(const std::string& label, const ChildFigures& f) {
    bool held = true;
    if (f["mismatches"] != 0) {
        std::printf("- %s: %.0f calls differ from the same call alone; the first: %s\n",
                    label.c_str(), f["mismatches"], f.firstMismatch.c_str());
        held = false;
    }
    if (f["log_lines"] != f["expected_log_lines"] || f["foreign_log_lines"] != 0) {
        std::printf("- %s: the failure log holds %.0f lines (%.0f not a frame path of the run), "
                    "%.0f expected\n",
                    label.c_str(), f["log_lines"], f["foreign_log_lines"], f["expected_log_lines"]);
        held = false;
    }
    return held;
}

double mib(double bytes) { return bytes / mebibyte; }

int runParent(const Options& options) {
    char folderTemplate[] = "/tmp/quenlar-soak.XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::string folder = folderTemplate;
    const std::string photographs = folder + "/photographs";
    fs::create_directories(photographs);
    soak::drawSoakPhotographs(photographs);

    std::printf("# Soak of %s\n\n", options.library.c_str());
    std::printf("- OpenCV %s, parallel framework %s, %d threads; %u logical cores\n",
                cv::getVersionString().c_str(), bench::parallelFramework().c_str(), cv::getNumThreads(),
                std::thread::hardware_concurrency());
    const char* arenaMax = std::getenv("MALLOC_ARENA_MAX");
    std::printf("- MALLOC_ARENA_MAX in the environment: %s\n", arenaMax ? arenaMax : "not set");

    // The kinds alone, in this process: what every call of a run must repeat.
    {
        const std::string alone = folder + "/alone";
        fs::create_directories(alone);
        if (::chdir(alone.c_str()) != 0) throw std::runtime_error("cannot enter " + alone);
        const bench::QuenlarExports exports = bench::loadQuenlar(options.library);
        const std::vector<soak::Reference> reference =
            soak::referenceRun(exports, photographs, alone);
        std::printf("\n## The calls, each made alone (every run repeats them in a shuffled order)\n\n");
        std::printf("| call | record and files | failure-log lines |\n|---|---|---:|\n");
        for (std::size_t k = 0; k < reference.size(); ++k) {
            std::printf("| %s | %s | %d |\n", soak::callKinds()[k].name,
                        soak::describe(soak::callKinds()[k], reference[k].result).c_str(),
                        reference[k].logLines);
        }
        std::fflush(stdout);
        if (::chdir(folder.c_str()) != 0) throw std::runtime_error("cannot enter " + folder);
    }

    bool passed = true;
    const RunRequest soakRun{"soak", soak::HostModel::pool, options.calls, false};
    std::fprintf(stderr, "soak: %ld calls on %d persistent threads...\n", options.calls,
                 options.threads);
    const ChildFigures s = runInChild(options, soakRun, photographs, folder + "/soak");
    std::printf("\n## Soak: %d persistent host threads, %ld calls\n\n", options.threads,
                options.calls);
    std::printf("- time: %.1f s, %.1f calls/s\n", s["seconds"], s["calls"] / s["seconds"]);
    std::printf("- calls that differ from the same call alone: %.0f; failure log: %.0f lines, "
                "%.0f expected, %.0f not a frame path of the run\n",
                s["mismatches"], s["log_lines"], s["expected_log_lines"], s["foreign_log_lines"]);
    const bool steady = s["growth"] <= growthLimit;
    std::printf("- resident set, %.0f samples: start %.1f MiB, half %.1f MiB, end %.1f MiB; "
                "min %.1f MiB, max %.1f MiB (second half's max %.1f MiB)\n",
                s["samples"], mib(s["start"]), mib(s["half"]), mib(s["end"]), mib(s["min"]),
                mib(s["max"]), mib(s["second_half_max"]));
    std::printf("- growth of the second half (end over half): %+.2f %% (limit %+.0f %%): %s\n",
                100.0 * s["growth"], 100.0 * growthLimit, steady ? "steady" : "GROWING");
    std::printf("- by tenths of the calls (MiB):");
    for (int tenth = 0; tenth <= 10; ++tenth) {
        std::printf(" %.1f", mib(s["tenth" + std::to_string(tenth)]));
    }
    std::printf("\n- at the end: %.0f malloc arenas, %.1f MiB arena heaps (%.1f MiB in use, "
                "%.1f MiB at the start), %.1f MiB mapped blocks, %.0f threads\n",
                s["arenas"], mib(s["heap"]), mib(s["in_use"]), mib(s["in_use_at_start"]),
                mib(s["mapped"]), s["threads_at_end"]);
    passed = steady && passed;
    passed = callsHeld("soak", s) && passed;
    std::fflush(stdout);

    if (options.compareCalls > 0) {
        const std::vector<RunRequest> requests = {
            {"pool", soak::HostModel::pool, options.compareCalls, false},
            {"thread per call", soak::HostModel::threadPerCall, options.compareCalls, false},
            {"pool, MALLOC_ARENA_MAX=2", soak::HostModel::pool, options.compareCalls, true},
            {"thread per call, MALLOC_ARENA_MAX=2", soak::HostModel::threadPerCall,
             options.compareCalls, true},
        };
        std::vector<ChildFigures> results;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            std::fprintf(stderr, "host model %zu of %zu: %s, %ld calls...\n", i + 1,
                         requests.size(), requests[i].label.c_str(), requests[i].calls);
            results.push_back(runInChild(options, requests[i], photographs,
                                         folder + "/model" + std::to_string(i)));
        }
        std::printf("\n## Host models: %ld calls each, %d calls at a time\n\n", options.compareCalls,
                    options.threads);
        std::printf("| host | time s | start MiB | half MiB | end MiB | max MiB | growth, whole run | "
                    "growth, second half | arenas | arena heaps MiB | in use MiB | in use, growth "
                    "per call | threads at end |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const ChildFigures& f = results[i];
            std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %+.1f %% | %+.1f %% | %.0f | "
                        "%.1f | %.1f | %.0f B | %.0f |\n",
                        requests[i].label.c_str(), f["seconds"], mib(f["start"]), mib(f["half"]),
                        mib(f["end"]), mib(f["max"]), 100.0 * (f["end"] - f["start"]) / f["start"],
                        100.0 * f["growth"], f["arenas"], mib(f["heap"]), mib(f["in_use"]),
                        (f["in_use"] - f["in_use_at_start"]) / f["calls"], f["threads_at_end"]);
            passed = callsHeld(requests[i].label, f) && passed;
        }
    }

    if (options.probeThreads > 0) {
        std::printf("\n## What a thread leaves behind: %ld short-lived threads, %d at a time, "
                    "each doing one thing\n\n", options.probeThreads, options.threads);
        std::printf("| each thread | in use, growth | per thread | resident set, growth |\n");
        std::printf("|---|---:|---:|---:|\n");
        for (soak::ThreadWork work : {soak::ThreadWork::nothing, soak::ThreadWork::tbbParallelFor,
                                      soak::ThreadWork::openCvParallelFor}) {
            std::fprintf(stderr, "thread-state probe: %s...\n", soak::workName(work));
            const ChildFigures f = probeInChild(options, work);
            std::printf("| %s | %.2f MiB | %.0f B | %.1f MiB |\n", soak::workName(work),
                        mib(f["in_use_growth"]), f["in_use_growth"] / f["threads"],
                        mib(f["resident_growth"]));
        }
    }

    std::printf("\n%s\n", passed ? "soak passed" : "soak FAILED");
    if (!options.keep) fs::remove_all(folder);
    return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Unreadable and missing photographs are part of the mix: no warning for each.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    if (argc >= 2 && std::strcmp(argv[1], childFlag) == 0) return runChild(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], probeFlag) == 0) return runProbeChild(argc - 2, argv + 2);
    try {
        return runParent(parseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quenlar_soak: %s\n", error.what());
        return 1;
    }
}
