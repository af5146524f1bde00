/*
 * Collects how far one call raises the resident memory of a fresh child process and prints it
 * against the baseline. benchMemory fills one MemoryFigures per case, taking turns between the
 * variants; printMemorySummary and printMemoryTarget later reduce the stored series to medians and
 * leave out cases that have none. The series hold bytes and become MiB only when printed or set as
 * counters. The figures vector given to the summary runs parallel to benchCases(), so entry i must
 * belong to case i.
 */
#include "call_memory.h"

#include "peak_memory.h"
#include "statistics.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace bench {

namespace {

constexpr double mebibyte = 1024.0 * 1024.0;

// Repeated measurements of one call without OpenCV's workers differ by up to
// this much: a few dozen pages of allocator and loader state.
constexpr double peakJitter = 0.25 * 1024 * 1024;

// One series stands for the whole case, since benchMemory adds to the series of every variant in
// the run together.
bool measured(const MemoryFigures& f) { return !f.peakBytes[0].empty(); }

}  // namespace

void benchMemory(benchmark::State& state, const Run& run, int caseIndex, int rounds, MemoryFigures& figures) {
    // Google Benchmark may call the function more than once for one case, so values of an earlier
    // call are dropped rather than mixed in.
    for (auto& series : figures.peakBytes) series.clear();
    for (auto& series : figures.peakBytesPoolOff) series.clear();
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t k = 0; k < run.variants.size(); ++k) {
                // The starting variant moves on by one each round: with three variants, round 1
                // runs them in the order 1, 2, 0, so none keeps the same place.
                const Variant variant = run.variants[(round + k) % run.variants.size()];
                figures.peakBytes[index(variant)].push_back(
                    measurePeakGrowth(run.workbench, variant, caseIndex, false));
                // Without OpenCV's workers the figure repeats to the page; once is enough.
                if (round == 0) {
                    figures.peakBytesPoolOff[index(variant)].push_back(
                        measurePeakGrowth(run.workbench, variant, caseIndex, true));
                }
            }
        }
    }
    for (Variant variant : run.variants) {
        const std::string name = variant == Variant::library ? "lib" : variant == Variant::candidate ? "cand" : "base";
        state.counters[name + "_MiB"] = median(figures.peakBytes[index(variant)]) / mebibyte;
        state.counters[name + "_MiB_pool_off"] = median(figures.peakBytesPoolOff[index(variant)]) / mebibyte;
    }
    state.SetLabel("peak resident growth of one call in a fresh process");
}

void printMemorySummary(const Run& run, int rounds, const std::vector<MemoryFigures>& figures) {
    if (std::none_of(figures.begin(), figures.end(), measured)) return;
    const auto& cases = benchCases();
    const bool candidate = run.hasCandidate();
    std::printf(
        "\n## Peak resident growth of one call (MiB; fresh process, median of %d; decoded photograph %.1f MiB)\n\n",
        rounds, decodedPhotographBytes / mebibyte);
    std::printf(
        "| call | library | x photograph | baseline | library / baseline |%s pool off: library | baseline | library / baseline |%s\n",
        candidate ? " candidate | candidate / baseline |" : "", candidate ? " candidate | candidate / baseline |" : "");
    // The separator needs as many cells as the heading: 8, or 12 with a candidate, whose two
    // columns come once for each pool setting.
    std::printf("|---|---:|---:|---:|---:|%s---:|---:|---:|%s\n", candidate ? "---:|---:|" : "",
                candidate ? "---:|---:|" : "");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MemoryFigures& f = figures[i];
        if (!measured(f)) continue;
        const double lib = median(f.peakBytes[index(Variant::library)]);
        const double base = median(f.peakBytes[index(Variant::baseline)]);
        const double libOff = median(f.peakBytesPoolOff[index(Variant::library)]);
        const double baseOff = median(f.peakBytesPoolOff[index(Variant::baseline)]);
        // The third column counts in decoded photographs: a growth of 30 MiB for a photograph of
        // 15 MiB prints as 2.00.
        std::printf("| %s | %.1f | %.2f | %.1f | %.3f |", cases[i].name.c_str(), lib / mebibyte,
                    lib / decodedPhotographBytes, base / mebibyte, lib / base);
        if (candidate) {
            const double cand = median(f.peakBytes[index(Variant::candidate)]);
            std::printf(" %.1f | %.3f |", cand / mebibyte, cand / base);
        }
        std::printf(" %.1f | %.1f | %.3f |", libOff / mebibyte, baseOff / mebibyte, libOff / baseOff);
        if (candidate) {
            const double candOff = median(f.peakBytesPoolOff[index(Variant::candidate)]);
            std::printf(" %.1f | %.3f |", candOff / mebibyte, candOff / baseOff);
        }
        std::printf("\n");
    }
}

void printMemoryTarget(const std::vector<MemoryFigures>& figures) {
    int peakWithin = 0;
    int peakWithinPoolOff = 0;
    int peakTiedPoolOff = 0;  // above the baseline by no more than the page-level jitter
    int peakCount = 0;
    for (const MemoryFigures& f : figures) {
        if (!measured(f)) continue;
        const double lib = median(f.peakBytes[index(Variant::library)]);
        const double base = median(f.peakBytes[index(Variant::baseline)]);
        const double libOff = median(f.peakBytesPoolOff[index(Variant::library)]);
        const double baseOff = median(f.peakBytesPoolOff[index(Variant::baseline)]);
        ++peakCount;
        // Each comparison adds 0 or 1. The tie test requires a peak above the baseline's, so no
        // case counts both as within and as tied: against 40 MiB, 39.9 is within, 40.1 is tied and
        // 40.3 is neither.
        peakWithin += lib <= base;
        peakWithinPoolOff += libOff <= baseOff;
        peakTiedPoolOff += libOff > baseOff && libOff <= baseOff + peakJitter;
    }
    if (peakCount > 0) {
        std::printf("- memory: peak growth <= baseline's in %d of %d calls without OpenCV's workers"
                    " (%d more within %.2f MiB); with the default pool in %d of %d\n",
                    peakWithinPoolOff, peakCount, peakTiedPoolOff, peakJitter / (1024 * 1024), peakWithin, peakCount);
    }
}

}  // namespace bench
