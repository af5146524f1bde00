/*
 * Measures how many findcircles calls per second several host threads reach together, for each
 * variant. threadRows lays out the thread counts and pool settings, benchThreads fills one such
 * row round by round through runThreadBatch, and the print functions turn the filled rows into a
 * table and a target line. A gain relates two rows, so it needs the one-thread row with the same
 * pool setting among those passed in. Rows without figures are left out of the output.
 */
#include "host_threads.h"

#include "statistics.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench {

namespace fs = std::filesystem;

namespace {

// `threads` host threads, each inspecting its own photograph `calls` times with
// findcircles; returns the calls per second from the moment all threads start.
double runThreadBatch(const Run& run, Variant variant, int threads, int calls, int& failures, double& faultsPerCall) {
    static const Case threadCase{"findcircles threads", Export::findcircles, "", ".png", 0};
    std::vector<std::string> folders;
    // A folder per thread keeps concurrent calls from writing over each other's outputs; creating
    // it here keeps that work out of the timed span.
    for (int i = 0; i < threads; ++i) {
        folders.push_back(folderFor(run, "threads", variant) + "/" + std::to_string(i));
        fs::create_directories(folders.back());
    }
    // Each thread counts itself in on `ready`, then spins on `go`, so that starting the threads is
    // not timed and all calls begin together.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            const std::string photo = run.workbench.folder + "/" + threadPhoto(i);
            ++ready;
            while (!go) std::this_thread::yield();
            for (int k = 0; k < calls; ++k) {
                // An exception that left a thread's function would end the whole process, so it is
                // counted as a failed call.
                try {
                    if (runCall(run.workbench, variant, threadCase, photo, folders[i]).status != 1) {
                        ++failed;
                    }
                } catch (const std::exception&) {
                    ++failed;  // the baseline lets OpenCV's errors through
                }
            }
        });
    }
    while (ready < threads) std::this_thread::yield();
    // Read only once every thread is waiting, so the faults of creating the threads are not
    // charged to the calls.
    const double faultsBefore = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& t : pool) t.join();
    // The span ends when the slowest thread is done. With 4 threads of 3 calls each, 2 seconds
    // give 12 / 2 = 6 calls per second.
    const double seconds = secondsSince(start);
    faultsPerCall = (minorFaults() - faultsBefore) / (threads * calls);
    // Added, not assigned: the caller's count runs on over all variants and rounds.
    failures += failed;
    return threads * calls / seconds;
}

double rate(const ThreadFigures& row, Variant variant) { return median(row.callsPerSecond[index(variant)]); }

// The gain of `row` over one host thread with the same pool setting.
double gain(const std::vector<ThreadFigures>& rows, const ThreadFigures& row, Variant variant) {
    // Stays null when no one-thread row has this pool setting, and the gain is then NaN. For
    // example, 30 calls per second against 10 for one thread is a gain of 3.
    const ThreadFigures* single = nullptr;
    for (const ThreadFigures& g : rows) {
        if (g.threads == 1 && g.poolOff == row.poolOff) single = &g;
    }
    return single != nullptr ? rate(row, variant) / rate(*single, variant) : std::nan("");
}

// An empty first series is taken to mean that the row's benchmark did not run, as when a filter
// leaves it out.
bool measured(const ThreadFigures& row) { return !row.callsPerSecond[0].empty(); }

// The row of every logical core with OpenCV's pool, when it was measured.
const ThreadFigures* allCores(const std::vector<ThreadFigures>& rows) {
    const ThreadFigures* found = nullptr;
    for (const ThreadFigures& row : rows) {
        if (measured(row) && !row.poolOff && row.threads == int(std::thread::hardware_concurrency())) {
            found = &row;
        }
    }
    return found;
}

}  // namespace

std::vector<ThreadFigures> threadRows() {
    // hardware_concurrency may return 0 when the count is unknown; that is treated as one core.
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts = {1, 2, 4, all};
    // What remains is in ascending order, so equal counts are neighbours, as std::unique needs.
    // Four cores turn {1, 2, 4, 4} into {1, 2, 4}; one core turns {1, 2, 4, 1} into {1, 1} and
    // then {1}.
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int n) { return n > all; }), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    std::vector<ThreadFigures> rows;
    auto addRow = [&](int threads, bool poolOff) {
        ThreadFigures figures;
        figures.threads = threads;
        figures.poolOff = poolOff;
        rows.push_back(figures);
    };
    for (int n : counts) addRow(n, false);
    // The reference for the all-core row without the pool; on a single core the two would be the
    // same row, hence the condition.
    addRow(1, true);
    if (all > 1) addRow(all, true);
    return rows;
}

void benchThreads(benchmark::State& state, const Run& run, ThreadFigures& figures) {
    const int callsPerThread = 3;
    // cv::setNumThreads is process-wide: the host, not the library, may switch
    // OpenCV's own pool off; this row shows what the host gains or loses then.
    const int savedThreads = cv::getNumThreads();
    if (figures.poolOff) cv::setNumThreads(1);
    // One untimed batch per variant: new threads take over malloc arenas and
    // photographs that the timed batches then find ready.
    for (Variant variant : run.variants) {
        double faults = 0;
        // The rate and faults of this batch are dropped, but its failed calls still count.
        runThreadBatch(run, variant, figures.threads, 1, figures.failures, faults);
    }
    std::size_t round = 0;
    for (auto _ : state) {
        double rates[variantCount] = {0, 0, 0};
        for (std::size_t k = 0; k < run.variants.size(); ++k) {
            // The starting variant moves on by one each round: library, candidate, baseline is
            // followed by candidate, baseline, library. No variant is tied to one place in the
            // order.
            const Variant variant = run.variants[(round + k) % run.variants.size()];
            double faults = 0;
            const double rate = runThreadBatch(run, variant, figures.threads, callsPerThread, figures.failures, faults);
            figures.callsPerSecond[index(variant)].push_back(rate);
            figures.faultsPerCall[index(variant)].push_back(faults);
            rates[index(variant)] = rate;
            if (run.verbose) {
                std::fprintf(stderr, "threads %d%s round %zu %s: %.2f calls/s, %.0f faults/call\n", figures.threads,
                             figures.poolOff ? " pool off" : "", round, variantName(variant), rate, faults);
            }
            if (variant == Variant::library) {
                // Manual timing reports only the library's batch. Dividing the calls by the rate
                // gives back its seconds: 12 calls at 6 per second are 2 seconds.
                state.SetIterationTime(figures.threads * callsPerThread / rate);
            }
        }
        // Both rates come from the same round, so a load on the machine that lasts through it
        // weighs on both sides of the ratio.
        figures.libraryToBaseline.push_back(rates[index(Variant::library)] / rates[index(Variant::baseline)]);
        ++round;
    }
    // The setting would otherwise carry over into the benchmarks that run after this one.
    if (figures.poolOff) cv::setNumThreads(savedThreads);
    if (figures.failures > 0) state.SkipWithError("a call did not accept its disc");
    state.counters["lib_calls/s"] = median(figures.callsPerSecond[index(Variant::library)]);
    state.counters["base_calls/s"] = median(figures.callsPerSecond[index(Variant::baseline)]);
    if (run.hasCandidate()) {
        state.counters["cand_calls/s"] = median(figures.callsPerSecond[index(Variant::candidate)]);
    }
}

void printThreadSummary(const Run& run, const std::vector<ThreadFigures>& figures) {
    if (figures.empty() || !measured(figures.front())) return;
    const bool candidate = run.hasCandidate();
    std::printf("\n## Host threads calling findcircles (disc PNGs, one per thread, saveFrame 0)\n\n");
    // The candidate's two columns appear in the heading, the rule and each row under the same
    // condition; the three must change together.
    std::printf(
        "| host threads | OpenCV pool | library calls/s | gain | baseline calls/s | gain |%s library / baseline per round [IQR] | page faults per call library / baseline |\n",
        candidate ? " candidate calls/s | gain |" : "");
    std::printf("|---:|---|---:|---:|---:|---:|%s---:|---|\n", candidate ? "---:|---:|" : "");
    for (const ThreadFigures& f : figures) {
        if (!measured(f)) continue;
        std::printf("| %d | %s | %.2f | %.2f | %.2f | %.2f |", f.threads,
                    f.poolOff ? "off (setNumThreads(1) by the host)" : "on (default)", rate(f, Variant::library),
                    gain(figures, f, Variant::library), rate(f, Variant::baseline),
                    gain(figures, f, Variant::baseline));
        if (candidate) {
            std::printf(" %.2f | %.2f |", rate(f, Variant::candidate), gain(figures, f, Variant::candidate));
        }
        // The brackets hold the lower and upper quartiles of the per-round ratios.
        std::printf(" %.3f [%.3f-%.3f] | %.0f / %.0f |\n", median(f.libraryToBaseline),
                    quantile(f.libraryToBaseline, 0.25), quantile(f.libraryToBaseline, 0.75),
                    median(f.faultsPerCall[index(Variant::library)]),
                    median(f.faultsPerCall[index(Variant::baseline)]));
    }
}

void printThreadTarget(const std::vector<ThreadFigures>& figures) {
    if (figures.empty() || !measured(figures.front())) return;
    const ThreadFigures* all = allCores(figures);
    if (all == nullptr) return;
    // The target compares gains, not speeds: 3.2 against 3.0 is met, and so is a tie, even if the
    // library makes fewer calls per second. The throughput ratio is therefore printed beside it.
    const double libraryGainAll = gain(figures, *all, Variant::library);
    const double baselineGainAll = gain(figures, *all, Variant::baseline);
    // Without a one-thread row using the pool there is no gain to judge, so no line is printed.
    if (std::isnan(libraryGainAll)) return;
    std::printf("- threads: all-core gain over one thread, library %.2f vs baseline %.2f: %s"
                " (all-core throughput, library / baseline per round: %.3f [%.3f-%.3f])\n",
                libraryGainAll, baselineGainAll, libraryGainAll >= baselineGainAll ? "met" : "short",
                median(all->libraryToBaseline), quantile(all->libraryToBaseline, 0.25),
                quantile(all->libraryToBaseline, 0.75));
}

}  // namespace bench
