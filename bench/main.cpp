// Benchmarks of libQuenlar against the bare OpenCV work of each export, one file
// per family: time per call from interleaved runs (call_time), throughput with
// several host threads (host_threads), the peak resident growth of one call
// (call_memory), and the throughput of quenlar-inspect batch with one decode per
// photograph against its two-export path (batch_throughput). This driver takes
// the options, draws the photographs, registers the families with Google
// Benchmark, and prints its table, then a summary.
//
// Own options (before Google Benchmark's --benchmark_* ones):
//   --library=PATH     the libQuenlar to measure (default: the one built beside)
//   --candidate=PATH   a changed build, timed and compared with the library
//   --rounds=N         interleaved rounds per call (default 15)
//   --large-rounds=N   those of a call on a 12-megapixel photograph (default 5)
//   --grainy-rounds=N  those of a call on the grainy photograph (default 3)
//   --thread-rounds=N  rounds per host-thread count (default 8)
//   --memory-rounds=N  child processes per variant and call (default 3)
//   --batch-jobs=N     --jobs of both batch paths (default 4)
//   --batch-photos=N   photographs per format in a batch (default 40)
//   --batch-rounds=N   interleaved rounds of both batch paths (default 5)
//   --keep             keep the work folder with the photographs and outputs
//   --verbose          print every round's figures on standard error
#include "batch_throughput.h"
#include "call_memory.h"
#include "call_time.h"
#include "host_threads.h"
#include "library.h"
#include "opencv_build.h"
#include "peak_memory.h"
#include "run.h"
#include "workload.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#ifndef QUENLAR_LIBRARY_PATH
#error "QUENLAR_LIBRARY_PATH names the built libQuenlar"
#endif
#ifndef QUENLAR_INSPECT_PATH
#error "QUENLAR_INSPECT_PATH names the built quenlar-inspect"
#endif

namespace fs = std::filesystem;
using bench::Variant;

namespace {

struct Options {
    std::string library = QUENLAR_LIBRARY_PATH;
    std::string candidate;
    bench::CallRounds rounds;
    int threadRounds = 8;
    int memoryRounds = 3;
    bool keep = false;
};

Options options;
bench::Run run;
std::vector<bench::CallFigures> callFigures;
std::vector<bench::ThreadFigures> threadFigures;
std::vector<bench::MemoryFigures> memoryFigures;
bench::BatchOptions batchOptions;
std::vector<bench::BatchFigures> batchFigures;
int openCvThreadsAtStart = 0;

// ---------------------------------------------------------------- summary

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string loadAtStart;

std::string cpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

void printSummary() {
    std::printf("\n## Machine\n\n");
    std::printf("- CPU: %s, %u logical cores\n", cpuModel().c_str(), std::thread::hardware_concurrency());
    std::printf("- OpenCV %s, parallel framework %s, %d threads (after the calls: %d)\n",
                cv::getVersionString().c_str(), bench::parallelFramework().c_str(), openCvThreadsAtStart,
                cv::getNumThreads());
    std::printf("- library: %s\n", run.workbench.library.path.c_str());
    if (run.hasCandidate()) std::printf("- candidate: %s\n", run.workbench.candidate->path.c_str());
    std::printf("- load average (1, 5, 15 min) at the start: %s; at the end: %s\n", loadAtStart.c_str(),
                loadAverage().c_str());

    bench::printCallSummary(run, options.rounds, callFigures);
    bench::printThreadSummary(run, threadFigures);
    bench::printMemorySummary(run, options.memoryRounds, memoryFigures);
    bench::printBatchSummary(batchOptions, batchFigures);

    std::printf("\n## Targets\n\n");
    bench::printCallTarget(callFigures);
    bench::printThreadTarget(threadFigures);
    bench::printMemoryTarget(memoryFigures);
    bench::printBatchTarget(batchFigures);
}

bool takeOption(const char* argument, const char* name, std::string& value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return false;
    value = argument + length + 1;
    return true;
}

// Removes this program's own options from argv, leaving Google Benchmark's.
void parseOptions(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (takeOption(argv[i], "--library", value)) {
            options.library = value;
        } else if (takeOption(argv[i], "--candidate", value)) {
            options.candidate = value;
        } else if (takeOption(argv[i], "--rounds", value)) {
            options.rounds.typical = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--large-rounds", value)) {
            options.rounds.large = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--grainy-rounds", value)) {
            options.rounds.grainy = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--thread-rounds", value)) {
            options.threadRounds = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--memory-rounds", value)) {
            options.memoryRounds = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--batch-jobs", value)) {
            batchOptions.jobs = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--batch-photos", value)) {
            batchOptions.photos = std::max(1, std::stoi(value));
        } else if (takeOption(argv[i], "--batch-rounds", value)) {
            batchOptions.rounds = std::max(1, std::stoi(value));
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            options.keep = true;
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            run.verbose = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

void registerBenchmarks() {
    const auto& cases = bench::benchCases();
    callFigures.assign(cases.size(), bench::CallFigures{});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        benchmark::RegisterBenchmark(
            ("call/" + cases[i].name).c_str(),
            [i](benchmark::State& state) { bench::benchCall(state, run, int(i), callFigures[i]); })
            ->Iterations(options.rounds.of(cases[i].weight))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    threadFigures = bench::threadRows();
    for (std::size_t i = 0; i < threadFigures.size(); ++i) {
        const std::string name = "threads/findcircles/host_threads:" + std::to_string(threadFigures[i].threads) +
                                 (threadFigures[i].poolOff ? "/opencv_pool:off" : "");
        benchmark::RegisterBenchmark(
            name.c_str(), [i](benchmark::State& state) { bench::benchThreads(state, run, threadFigures[i]); })
            ->Iterations(options.threadRounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    memoryFigures.assign(cases.size(), bench::MemoryFigures{});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A grainy photograph's memory is a typical one's; its calls take seconds.
        if (cases[i].weight == bench::Weight::grainy) continue;
        benchmark::RegisterBenchmark(("memory/" + cases[i].name).c_str(),
                                     [i](benchmark::State& state) {
                                         bench::benchMemory(state, run, int(i), options.memoryRounds, memoryFigures[i]);
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    batchOptions.program = QUENLAR_INSPECT_PATH;
    batchOptions.folder = run.workbench.folder;
    batchOptions.verbose = run.verbose;
    batchFigures.assign(2, bench::BatchFigures{});
    batchFigures[0].extension = ".png";
    batchFigures[1].extension = ".jpg";
    for (std::size_t i = 0; i < batchFigures.size(); ++i) {
        const std::string name =
            "batch/" + batchFigures[i].extension.substr(1) + "/jobs:" + std::to_string(batchOptions.jobs);
        benchmark::RegisterBenchmark(
            name.c_str(), [i](benchmark::State& state) { bench::benchBatch(state, batchOptions, batchFigures[i]); })
            ->Iterations(batchOptions.rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], bench::peakGrowthChildFlag) == 0) {
        return bench::peakGrowthChild(argc - 2, argv + 2);
    }
    try {
        parseOptions(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
        openCvThreadsAtStart = cv::getNumThreads();
        loadAtStart = loadAverage();

        char folderTemplate[] = "/tmp/quenlar-bench.XXXXXX";
        if (mkdtemp(folderTemplate) == nullptr) throw std::runtime_error("mkdtemp failed");
        run.workbench.folder = folderTemplate;
        // The failure log is a path relative to the working folder; keep any
        // stray entry out of the caller's folder.
        if (chdir(run.workbench.folder.c_str()) != 0) throw std::runtime_error("chdir failed");
        run.workbench.library = bench::loadQuenlar(options.library);
        if (!options.candidate.empty()) run.workbench.candidate = bench::loadQuenlar(options.candidate);
        run.variants = {Variant::library};
        if (run.hasCandidate()) run.variants.push_back(Variant::candidate);
        run.variants.push_back(Variant::baseline);

        const auto drawStart = std::chrono::steady_clock::now();
        bench::drawPhotographs(run.workbench.folder, int(std::thread::hardware_concurrency()));
        std::fprintf(stderr, "photographs drawn into %s in %.1f s\n", run.workbench.folder.c_str(),
                     bench::secondsSince(drawStart));

        registerBenchmarks();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        printSummary();
        if (!options.keep) fs::remove_all(run.workbench.folder);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quenlar_bench: %s\n", error.what());
        return 1;
    }
}
