// Benchmarks of libQuenlar against the bare OpenCV work of each export: time per
// call from interleaved runs, throughput with several host threads, the peak
// resident growth of one call, and the throughput of quenlar-inspect batch with
// one decode per photograph against its two-export path. Prints Google
// Benchmark's table, then a summary.
//
// Own options (before Google Benchmark's --benchmark_* ones):
//   --library=PATH     the libQuenlar to measure (default: the one built beside)
//   --candidate=PATH   a changed build, timed and compared with the library
//   --rounds=N         interleaved rounds per call (default 15)
//   --thread-rounds=N  rounds per host-thread count (default 8)
//   --memory-rounds=N  child processes per variant and call (default 3)
//   --batch-jobs=N     --jobs of both batch paths (default 4)
//   --batch-photos=N   photographs per format in a batch (default 40)
//   --batch-rounds=N   interleaved rounds of both batch paths (default 5)
//   --keep             keep the work folder with the photographs and outputs
//   --verbose          print every round's figures on standard error
#include "baselines.h"
#include "batch_throughput.h"
#include "library.h"
#include "opencv_build.h"
#include "peak_memory.h"
#include "statistics.h"
#include "workload.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#ifndef QUENLAR_LIBRARY_PATH
#error "QUENLAR_LIBRARY_PATH names the built libQuenlar"
#endif
#ifndef QUENLAR_INSPECT_PATH
#error "QUENLAR_INSPECT_PATH names the built quenlar-inspect"
#endif

namespace fs = std::filesystem;
using bench::Case;
using bench::Variant;

namespace {

struct Options {
    std::string library = QUENLAR_LIBRARY_PATH;
    std::string candidate;
    int rounds = 15;
    int threadRounds = 8;
    int memoryRounds = 3;
    bool keep = false;
    bool verbose = false;  // every round's figures on standard error
};

constexpr int variantCount = 3;
int index(Variant variant) { return static_cast<int>(variant); }

// Everything measured for one case; the series hold one value per round.
struct CallFigures {
    bool timed = false;
    std::vector<double> milliseconds[variantCount];
    std::vector<double> cpuMilliseconds[variantCount];  // of the process, workers included
    std::vector<double> faults[variantCount];           // minor page faults of the process
    std::vector<double> libraryToBaseline;
    std::vector<double> cpuLibraryToBaseline;
    std::vector<double> candidateToBaseline;
    std::vector<bench::PhaseTimes> phases;  // of the baseline
    int libraryIdentical = -1;              // to the baseline: 1 yes, 0 no, -1 not checked
    int candidateIdentical = -1;            // to the library
    std::vector<double> peakBytes[variantCount];         // OpenCV's pool as it is
    std::vector<double> peakBytesPoolOff[variantCount];  // cv::setNumThreads(1)
};

struct ThreadFigures {
    int threads = 1;
    bool poolOff = false;
    std::vector<double> callsPerSecond[variantCount];
    std::vector<double> faultsPerCall[variantCount];
    std::vector<double> libraryToBaseline;  // throughput, per round
    int failures = 0;
};

Options options;
bench::Workbench workbench;
std::vector<Variant> variants;  // library, [candidate], baseline
std::vector<CallFigures> callFigures;
std::vector<ThreadFigures> threadFigures;
bench::BatchOptions batchOptions;
std::vector<bench::BatchFigures> batchFigures;
int openCvThreadsAtStart = 0;

// Repeated measurements of one call without OpenCV's workers differ by up to
// this much: a few dozen pages of allocator and loader state.
constexpr double peakJitter = 0.25 * 1024 * 1024;

using bench::median;
using bench::quantile;

// Processor time of the whole process so far, OpenCV's worker threads included.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Minor page faults of the whole process so far, OpenCV's worker threads included.
double minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string folderFor(const std::string& purpose, Variant variant) {
    const std::string folder = workbench.folder + "/" + purpose + "/" + bench::variantName(variant);
    fs::create_directories(folder);
    return folder;
}

// Reads the bytes of the file at `path`; false when it cannot be opened.
bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool sameFile(const std::string& a, const std::string& b, const std::string& what) {
    std::string bytesA;
    std::string bytesB;
    const bool hasA = readFile(a, bytesA);
    const bool hasB = readFile(b, bytesB);
    if (hasA != hasB || bytesA != bytesB) {
        std::fprintf(stderr, "  %s differs: %s (%s, %zu bytes) vs %s (%s, %zu bytes)\n",
                     what.c_str(), a.c_str(), hasA ? "written" : "missing", bytesA.size(),
                     b.c_str(), hasB ? "written" : "missing", bytesB.size());
        return false;
    }
    return true;
}

bool sameOutcome(const bench::CallOutcome& a, const bench::CallOutcome& b) {
    return a.status == b.status && a.radius == b.radius &&
           std::memcmp(&a.score, &b.score, sizeof a.score) == 0;
}

// Runs `c` once by each variant into fresh folders and compares what they wrote
// and returned: the library with the baseline, the candidate with the library.
void checkIdentical(int caseIndex, CallFigures& figures) {
    const Case& c = bench::benchCases()[caseIndex];
    std::string folders[variantCount];
    bench::CallOutcome outcomes[variantCount];
    for (Variant variant : variants) {
        const std::string folder = workbench.folder + "/check/" + std::to_string(caseIndex) +
                                   "/" + bench::variantName(variant);
        fs::remove_all(folder);
        fs::create_directories(folder);
        folders[index(variant)] = folder;
        outcomes[index(variant)] =
            bench::runCall(workbench, variant, c, workbench.folder + "/" + c.photo, folder);
    }
    auto compare = [&](Variant a, Variant b) {
        bool same = sameOutcome(outcomes[index(a)], outcomes[index(b)]);
        if (!same) std::fprintf(stderr, "  %s: the returned values differ\n", c.name.c_str());
        same = sameFile(bench::outputFile(c, folders[index(a)]),
                        bench::outputFile(c, folders[index(b)]), c.name + " output") &&
               same;
        same = sameFile(bench::frameFile(c, folders[index(a)]),
                        bench::frameFile(c, folders[index(b)]), c.name + " frame") &&
               same;
        return same ? 1 : 0;
    };
    figures.libraryIdentical = compare(Variant::library, Variant::baseline);
    if (workbench.candidate) figures.candidateIdentical = compare(Variant::candidate, Variant::library);
}

// One case, every variant once per round, the order rotated from round to round
// so that drift of the machine affects each variant alike.
void benchCall(benchmark::State& state, int caseIndex) {
    const Case& c = bench::benchCases()[caseIndex];
    CallFigures& figures = callFigures[caseIndex];
    figures = CallFigures{};
    const std::string photo = workbench.folder + "/" + c.photo;
    std::string folders[variantCount];
    for (Variant variant : variants) {
        folders[index(variant)] = folderFor("calls", variant);
        bench::runCall(workbench, variant, c, photo, folders[index(variant)]);  // warm-up
    }
    std::size_t round = 0;
    for (auto _ : state) {
        double seconds[variantCount] = {0, 0, 0};
        double cpu[variantCount] = {0, 0, 0};
        bench::PhaseTimes phases;
        for (std::size_t k = 0; k < variants.size(); ++k) {
            const Variant variant = variants[(round + k) % variants.size()];
            const double faultsBefore = minorFaults();
            const double cpuBefore = cpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            bench::runCall(workbench, variant, c, photo, folders[index(variant)],
                           variant == Variant::baseline ? &phases : nullptr);
            seconds[index(variant)] = secondsSince(start);
            cpu[index(variant)] = cpuSeconds() - cpuBefore;
            figures.cpuMilliseconds[index(variant)].push_back(1e3 * cpu[index(variant)]);
            figures.faults[index(variant)].push_back(minorFaults() - faultsBefore);
        }
        for (Variant variant : variants) {
            figures.milliseconds[index(variant)].push_back(1e3 * seconds[index(variant)]);
        }
        const double base = seconds[index(Variant::baseline)];
        figures.libraryToBaseline.push_back(seconds[index(Variant::library)] / base);
        figures.cpuLibraryToBaseline.push_back(cpu[index(Variant::library)] /
                                               cpu[index(Variant::baseline)]);
        if (workbench.candidate) {
            figures.candidateToBaseline.push_back(seconds[index(Variant::candidate)] / base);
        }
        figures.phases.push_back(phases);
        if (options.verbose) {
            std::fprintf(stderr, "%s round %zu:", c.name.c_str(), round);
            for (Variant variant : variants) {
                std::fprintf(stderr, " %s %.1f ms", bench::variantName(variant),
                             1e3 * seconds[index(variant)]);
            }
            std::fprintf(stderr, "\n");
        }
        state.SetIterationTime(seconds[index(Variant::library)]);
        ++round;
    }
    figures.timed = true;
    checkIdentical(caseIndex, figures);

    state.counters["lib_ms"] = median(figures.milliseconds[index(Variant::library)]);
    state.counters["base_ms"] = median(figures.milliseconds[index(Variant::baseline)]);
    state.counters["lib_%base"] = 100.0 * median(figures.libraryToBaseline);
    if (workbench.candidate) {
        state.counters["cand_ms"] = median(figures.milliseconds[index(Variant::candidate)]);
        state.counters["cand_%base"] = 100.0 * median(figures.candidateToBaseline);
    }
    state.counters["lib_cpu_ms"] = median(figures.cpuMilliseconds[index(Variant::library)]);
    state.counters["base_cpu_ms"] = median(figures.cpuMilliseconds[index(Variant::baseline)]);
    state.counters["cpu_lib_%base"] = 100.0 * median(figures.cpuLibraryToBaseline);
    state.counters["lib_faults"] = median(figures.faults[index(Variant::library)]);
    state.counters["base_faults"] = median(figures.faults[index(Variant::baseline)]);
    state.counters["identical"] = figures.libraryIdentical;
    state.SetLabel("time: library; counters: medians of interleaved rounds");
}

// `threads` host threads, each inspecting its own photograph `calls` times with
// findcircles; returns the calls per second from the moment all threads start.
double runThreadBatch(Variant variant, int threads, int calls, int& failures,
                      double& faultsPerCall) {
    static const Case threadCase{"findcircles threads", bench::Export::findcircles, "", ".png", 0};
    std::vector<std::string> folders;
    for (int i = 0; i < threads; ++i) {
        folders.push_back(folderFor("threads", variant) + "/" + std::to_string(i));
        fs::create_directories(folders.back());
    }
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            const std::string photo = workbench.folder + "/" + bench::threadPhoto(i);
            ++ready;
            while (!go) std::this_thread::yield();
            for (int k = 0; k < calls; ++k) {
                try {
                    if (bench::runCall(workbench, variant, threadCase, photo, folders[i]).status !=
                        1) {
                        ++failed;
                    }
                } catch (const std::exception&) {
                    ++failed;  // the baseline lets OpenCV's errors through
                }
            }
        });
    }
    while (ready < threads) std::this_thread::yield();
    const double faultsBefore = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& t : pool) t.join();
    const double seconds = secondsSince(start);
    faultsPerCall = (minorFaults() - faultsBefore) / (threads * calls);
    failures += failed;
    return threads * calls / seconds;
}

void benchThreads(benchmark::State& state, std::size_t figureIndex) {
    ThreadFigures& figures = threadFigures[figureIndex];
    const int callsPerThread = 3;
    // cv::setNumThreads is process-wide: the host, not the library, may switch
    // OpenCV's own pool off; this row shows what the host gains or loses then.
    const int savedThreads = cv::getNumThreads();
    if (figures.poolOff) cv::setNumThreads(1);
    // One untimed batch per variant: new threads take over malloc arenas and
    // photographs that the timed batches then find ready.
    for (Variant variant : variants) {
        double faults = 0;
        runThreadBatch(variant, figures.threads, 1, figures.failures, faults);
    }
    std::size_t round = 0;
    for (auto _ : state) {
        double rates[variantCount] = {0, 0, 0};
        for (std::size_t k = 0; k < variants.size(); ++k) {
            const Variant variant = variants[(round + k) % variants.size()];
            double faults = 0;
            const double rate = runThreadBatch(variant, figures.threads, callsPerThread,
                                               figures.failures, faults);
            figures.callsPerSecond[index(variant)].push_back(rate);
            figures.faultsPerCall[index(variant)].push_back(faults);
            rates[index(variant)] = rate;
            if (options.verbose) {
                std::fprintf(stderr, "threads %d%s round %zu %s: %.2f calls/s, %.0f faults/call\n",
                             figures.threads, figures.poolOff ? " pool off" : "", round,
                             bench::variantName(variant), rate, faults);
            }
            if (variant == Variant::library) {
                state.SetIterationTime(figures.threads * callsPerThread / rate);
            }
        }
        figures.libraryToBaseline.push_back(rates[index(Variant::library)] /
                                            rates[index(Variant::baseline)]);
        ++round;
    }
    if (figures.poolOff) cv::setNumThreads(savedThreads);
    if (figures.failures > 0) state.SkipWithError("a call did not accept its disc");
    state.counters["lib_calls/s"] = median(figures.callsPerSecond[index(Variant::library)]);
    state.counters["base_calls/s"] = median(figures.callsPerSecond[index(Variant::baseline)]);
    if (workbench.candidate) {
        state.counters["cand_calls/s"] = median(figures.callsPerSecond[index(Variant::candidate)]);
    }
}

void benchMemory(benchmark::State& state, int caseIndex) {
    CallFigures& figures = callFigures[caseIndex];
    for (auto& series : figures.peakBytes) series.clear();
    for (auto& series : figures.peakBytesPoolOff) series.clear();
    for (auto _ : state) {
        for (int round = 0; round < options.memoryRounds; ++round) {
            for (std::size_t k = 0; k < variants.size(); ++k) {
                const Variant variant = variants[(round + k) % variants.size()];
                figures.peakBytes[index(variant)].push_back(
                    bench::measurePeakGrowth(workbench, variant, caseIndex, false));
                // Without OpenCV's workers the figure repeats to the page; once is enough.
                if (round == 0) {
                    figures.peakBytesPoolOff[index(variant)].push_back(
                        bench::measurePeakGrowth(workbench, variant, caseIndex, true));
                }
            }
        }
    }
    const double mebibyte = 1024.0 * 1024.0;
    for (Variant variant : variants) {
        const std::string name = variant == Variant::library     ? "lib"
                                 : variant == Variant::candidate ? "cand"
                                                                 : "base";
        state.counters[name + "_MiB"] = median(figures.peakBytes[index(variant)]) / mebibyte;
        state.counters[name + "_MiB_pool_off"] =
            median(figures.peakBytesPoolOff[index(variant)]) / mebibyte;
    }
    state.SetLabel("peak resident growth of one call in a fresh process");
}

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

const char* boundBy(const bench::PhaseTimes& p) {
    const std::pair<double, const char*> phases[] = {{p.decode, "decoding"},
                                                     {p.prepare, "flip, grey, blurs"},
                                                     {p.search, "circle search"},
                                                     {p.finish, "finishing"},
                                                     {p.encode, "encoding"}};
    return std::max_element(std::begin(phases), std::end(phases))->second;
}

bench::PhaseTimes medianPhases(const std::vector<bench::PhaseTimes>& rounds) {
    bench::PhaseTimes result;
    for (double bench::PhaseTimes::*phase :
         {&bench::PhaseTimes::decode, &bench::PhaseTimes::prepare, &bench::PhaseTimes::search,
          &bench::PhaseTimes::finish, &bench::PhaseTimes::encode}) {
        std::vector<double> values;
        for (const bench::PhaseTimes& r : rounds) values.push_back(r.*phase);
        result.*phase = median(values);
    }
    return result;
}

const char* identicalText(int flag) { return flag == 1 ? "yes" : flag == 0 ? "NO" : "-"; }

void printSummary() {
    const auto& cases = bench::benchCases();
    const bool candidate = workbench.candidate.has_value();
    std::printf("\n## Machine\n\n");
    std::printf("- CPU: %s, %u logical cores\n", cpuModel().c_str(),
                std::thread::hardware_concurrency());
    std::printf("- OpenCV %s, parallel framework %s, %d threads (after the calls: %d)\n",
                cv::getVersionString().c_str(), bench::parallelFramework().c_str(),
                openCvThreadsAtStart, cv::getNumThreads());
    std::printf("- library: %s\n", workbench.library.path.c_str());
    if (candidate) std::printf("- candidate: %s\n", workbench.candidate->path.c_str());
    std::printf("- load average (1, 5, 15 min) at the start: %s; at the end: %s\n",
                loadAtStart.c_str(), loadAverage().c_str());

    bool anyTimed = false;
    for (const CallFigures& f : callFigures) anyTimed = anyTimed || f.timed;
    int withinTarget = 0;
    int belowOne = 0;
    int timedCount = 0;
    if (anyTimed) {
        std::printf("\n## Time per call (medians of %d interleaved rounds)\n\n", options.rounds);
        std::printf("| call | library ms | baseline ms | library / baseline [IQR] |%s outputs identical | bound by |\n",
                    candidate ? " candidate ms | candidate / baseline | candidate = library |" : "");
        std::printf("|---|---:|---:|---|%s---|---|\n", candidate ? "---:|---|---|" : "");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const CallFigures& f = callFigures[i];
            if (!f.timed) continue;
            const double ratio = median(f.libraryToBaseline);
            ++timedCount;
            withinTarget += ratio <= 1.02;
            belowOne += ratio < 1.0;
            std::printf("| %s | %.1f | %.1f | %.3f [%.3f-%.3f] |", cases[i].name.c_str(),
                        median(f.milliseconds[index(Variant::library)]),
                        median(f.milliseconds[index(Variant::baseline)]), ratio,
                        quantile(f.libraryToBaseline, 0.25), quantile(f.libraryToBaseline, 0.75));
            if (candidate) {
                std::printf(" %.1f | %.3f [%.3f-%.3f] | %s |",
                            median(f.milliseconds[index(Variant::candidate)]),
                            median(f.candidateToBaseline), quantile(f.candidateToBaseline, 0.25),
                            quantile(f.candidateToBaseline, 0.75),
                            identicalText(f.candidateIdentical));
            }
            std::printf(" %s | %s |\n", identicalText(f.libraryIdentical),
                        boundBy(medianPhases(f.phases)));
        }
        std::printf("\n## Where the baseline's time goes (ms, medians)\n\n");
        std::printf("| call | decoding | flip, grey, blurs | circle search | finishing | encoding |\n");
        std::printf("|---|---:|---:|---:|---:|---:|\n");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (!callFigures[i].timed) continue;
            const bench::PhaseTimes p = medianPhases(callFigures[i].phases);
            std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f |\n", cases[i].name.c_str(),
                        p.decode, p.prepare, p.search, p.finish, p.encode);
        }
    }

    double libraryGainAll = std::nan("");
    double baselineGainAll = std::nan("");
    const ThreadFigures* allCores = nullptr;
    if (!threadFigures.empty() && !threadFigures.front().callsPerSecond[0].empty()) {
        std::printf("\n## Host threads calling findcircles (disc PNGs, one per thread, saveFrame 0)\n\n");
        std::printf("| host threads | OpenCV pool | library calls/s | gain | baseline calls/s | gain |%s library / baseline per round [IQR] | page faults per call library / baseline |\n",
                    candidate ? " candidate calls/s | gain |" : "");
        std::printf("|---:|---|---:|---:|---:|---:|%s---:|---|\n", candidate ? "---:|---:|" : "");
        for (const ThreadFigures& f : threadFigures) {
            if (f.callsPerSecond[0].empty()) continue;
            // The gain is over one host thread with the same pool setting.
            const ThreadFigures* single = nullptr;
            for (const ThreadFigures& g : threadFigures) {
                if (g.threads == 1 && g.poolOff == f.poolOff) single = &g;
            }
            auto rate = [&](const ThreadFigures& t, Variant v) {
                return median(t.callsPerSecond[index(v)]);
            };
            auto gain = [&](Variant v) {
                return single != nullptr ? rate(f, v) / rate(*single, v) : std::nan("");
            };
            std::printf("| %d | %s | %.2f | %.2f | %.2f | %.2f |", f.threads,
                        f.poolOff ? "off (setNumThreads(1) by the host)" : "on (default)",
                        rate(f, Variant::library), gain(Variant::library),
                        rate(f, Variant::baseline), gain(Variant::baseline));
            if (candidate) {
                std::printf(" %.2f | %.2f |", rate(f, Variant::candidate), gain(Variant::candidate));
            }
            std::printf(" %.3f [%.3f-%.3f] | %.0f / %.0f |\n", median(f.libraryToBaseline),
                        quantile(f.libraryToBaseline, 0.25), quantile(f.libraryToBaseline, 0.75),
                        median(f.faultsPerCall[index(Variant::library)]),
                        median(f.faultsPerCall[index(Variant::baseline)]));
            if (!f.poolOff && f.threads == int(std::thread::hardware_concurrency())) {
                libraryGainAll = gain(Variant::library);
                baselineGainAll = gain(Variant::baseline);
                allCores = &f;
            }
        }
    }

    bool anyPeak = false;
    for (const CallFigures& f : callFigures) anyPeak = anyPeak || !f.peakBytes[0].empty();
    int peakWithin = 0;
    int peakWithinPoolOff = 0;
    int peakTiedPoolOff = 0;  // above the baseline by no more than the page-level jitter
    int peakCount = 0;
    if (anyPeak) {
        const double mebibyte = 1024.0 * 1024.0;
        std::printf("\n## Peak resident growth of one call (MiB; fresh process, median of %d; decoded photograph %.1f MiB)\n\n",
                    options.memoryRounds, bench::decodedPhotographBytes / mebibyte);
        std::printf("| call | library | x photograph | baseline | library / baseline |%s pool off: library | baseline | library / baseline |%s\n",
                    candidate ? " candidate | candidate / baseline |" : "",
                    candidate ? " candidate | candidate / baseline |" : "");
        std::printf("|---|---:|---:|---:|---:|%s---:|---:|---:|%s\n", candidate ? "---:|---:|" : "",
                    candidate ? "---:|---:|" : "");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const CallFigures& f = callFigures[i];
            if (f.peakBytes[0].empty()) continue;
            const double lib = median(f.peakBytes[index(Variant::library)]);
            const double base = median(f.peakBytes[index(Variant::baseline)]);
            const double libOff = median(f.peakBytesPoolOff[index(Variant::library)]);
            const double baseOff = median(f.peakBytesPoolOff[index(Variant::baseline)]);
            ++peakCount;
            peakWithin += lib <= base;
            peakWithinPoolOff += libOff <= baseOff;
            peakTiedPoolOff += libOff > baseOff && libOff <= baseOff + peakJitter;
            std::printf("| %s | %.1f | %.2f | %.1f | %.3f |", cases[i].name.c_str(), lib / mebibyte,
                        lib / bench::decodedPhotographBytes, base / mebibyte, lib / base);
            if (candidate) {
                const double cand = median(f.peakBytes[index(Variant::candidate)]);
                std::printf(" %.1f | %.3f |", cand / mebibyte, cand / base);
            }
            std::printf(" %.1f | %.1f | %.3f |", libOff / mebibyte, baseOff / mebibyte,
                        libOff / baseOff);
            if (candidate) {
                const double candOff = median(f.peakBytesPoolOff[index(Variant::candidate)]);
                std::printf(" %.1f | %.3f |", candOff / mebibyte, candOff / baseOff);
            }
            std::printf("\n");
        }
    }

    bench::printBatchSummary(batchOptions, batchFigures);

    std::printf("\n## Targets\n\n");
    if (timedCount > 0) {
        std::printf("- time: median <= 1.02 x baseline in %d of %d calls; below 1.0 in %d\n",
                    withinTarget, timedCount, belowOne);
    }
    if (!std::isnan(libraryGainAll)) {
        std::printf("- threads: all-core gain over one thread, library %.2f vs baseline %.2f: %s"
                    " (all-core throughput, library / baseline per round: %.3f [%.3f-%.3f])\n",
                    libraryGainAll, baselineGainAll,
                    libraryGainAll >= baselineGainAll ? "met" : "short",
                    median(allCores->libraryToBaseline),
                    quantile(allCores->libraryToBaseline, 0.25),
                    quantile(allCores->libraryToBaseline, 0.75));
    }
    if (peakCount > 0) {
        std::printf("- memory: peak growth <= baseline's in %d of %d calls without OpenCV's workers"
                    " (%d more within %.2f MiB); with the default pool in %d of %d\n",
                    peakWithinPoolOff, peakCount, peakTiedPoolOff, peakJitter / (1024 * 1024),
                    peakWithin, peakCount);
    }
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
            options.rounds = std::max(1, std::stoi(value));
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
            options.verbose = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

void registerBenchmarks() {
    const auto& cases = bench::benchCases();
    callFigures.assign(cases.size(), CallFigures{});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        benchmark::RegisterBenchmark(("call/" + cases[i].name).c_str(), benchCall, int(i))
            ->Iterations(options.rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts = {1, 2, 4, all};
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int n) { return n > all; }),
                 counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    auto addThreadFigures = [](int threads, bool poolOff) {
        ThreadFigures figures;
        figures.threads = threads;
        figures.poolOff = poolOff;
        threadFigures.push_back(figures);
    };
    for (int n : counts) addThreadFigures(n, false);
    addThreadFigures(1, true);
    if (all > 1) addThreadFigures(all, true);
    for (std::size_t i = 0; i < threadFigures.size(); ++i) {
        const std::string name = "threads/findcircles/host_threads:" +
                                 std::to_string(threadFigures[i].threads) +
                                 (threadFigures[i].poolOff ? "/opencv_pool:off" : "");
        benchmark::RegisterBenchmark(name.c_str(), benchThreads, i)
            ->Iterations(options.threadRounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        benchmark::RegisterBenchmark(("memory/" + cases[i].name).c_str(), benchMemory, int(i))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    batchOptions.program = QUENLAR_INSPECT_PATH;
    batchOptions.folder = workbench.folder;
    batchOptions.verbose = options.verbose;
    batchFigures.assign(2, bench::BatchFigures{});
    batchFigures[0].extension = ".png";
    batchFigures[1].extension = ".jpg";
    for (std::size_t i = 0; i < batchFigures.size(); ++i) {
        const std::string name = "batch/" + batchFigures[i].extension.substr(1) +
                                 "/jobs:" + std::to_string(batchOptions.jobs);
        benchmark::RegisterBenchmark(name.c_str(),
                                     [i](benchmark::State& state) {
                                         bench::benchBatch(state, batchOptions, batchFigures[i]);
                                     })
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
        workbench.folder = folderTemplate;
        // The failure log is a path relative to the working folder; keep any
        // stray entry out of the caller's folder.
        if (chdir(workbench.folder.c_str()) != 0) throw std::runtime_error("chdir failed");
        workbench.library = bench::loadQuenlar(options.library);
        if (!options.candidate.empty()) workbench.candidate = bench::loadQuenlar(options.candidate);
        variants = {Variant::library};
        if (workbench.candidate) variants.push_back(Variant::candidate);
        variants.push_back(Variant::baseline);

        const auto drawStart = std::chrono::steady_clock::now();
        bench::drawPhotographs(workbench.folder, int(std::thread::hardware_concurrency()));
        std::fprintf(stderr, "photographs drawn into %s in %.1f s\n", workbench.folder.c_str(),
                     secondsSince(drawStart));

        registerBenchmarks();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        printSummary();
        if (!options.keep) fs::remove_all(workbench.folder);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quenlar_bench: %s\n", error.what());
        return 1;
    }
}
