/*
 * Times single calls of each variant, checks that they give the same results, and prints the
 * medians against the baseline. benchCall warms every variant up, then runs all of them once per
 * round and stores times, CPU use, page faults and per-round ratios in CallFigures. Only after the
 * last round does checkIdentical run the variants again, in separate folders, to compare files and
 * returned values. The print functions read the stored figures and skip cases whose timed flag is
 * unset; their vector runs parallel to benchCases().
 */
#include "call_time.h"

#include "statistics.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace bench {

namespace fs = std::filesystem;

namespace {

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
    // The flags tell a missing file from an empty one, while a file that neither variant wrote
    // counts as the same.
    if (hasA != hasB || bytesA != bytesB) {
        std::fprintf(stderr, "  %s differs: %s (%s, %zu bytes) vs %s (%s, %zu bytes)\n", what.c_str(), a.c_str(),
                     hasA ? "written" : "missing", bytesA.size(), b.c_str(), hasB ? "written" : "missing",
                     bytesB.size());
        return false;
    }
    return true;
}

bool sameOutcome(const CallOutcome& a, const CallOutcome& b) {
    // memcmp compares the bits of the score: a NaN matches the same NaN, which == would deny, and
    // 0.0 differs from -0.0.
    return a.status == b.status && a.radius == b.radius && std::memcmp(&a.score, &b.score, sizeof a.score) == 0;
}

// Runs `c` once by each variant into fresh folders and compares what they wrote
// and returned: the library with the baseline, the candidate with the library.
void checkIdentical(const Run& run, int caseIndex, CallFigures& figures) {
    const Case& c = benchCases()[caseIndex];
    std::string folders[variantCount];
    CallOutcome outcomes[variantCount];
    for (Variant variant : run.variants) {
        const std::string folder =
            run.workbench.folder + "/check/" + std::to_string(caseIndex) + "/" + variantName(variant);
        // Emptied first, so a file left by an earlier check cannot stand in for one that this call
        // did not write.
        fs::remove_all(folder);
        fs::create_directories(folder);
        folders[index(variant)] = folder;
        outcomes[index(variant)] = runCall(run.workbench, variant, c, run.workbench.folder + "/" + c.photo, folder);
    }
    auto compare = [&](Variant a, Variant b) {
        bool same = sameOutcome(outcomes[index(a)], outcomes[index(b)]);
        if (!same) std::fprintf(stderr, "  %s: the returned values differ\n", c.name.c_str());
        // sameFile stands before && same so that it runs, and reports its difference, even when an
        // earlier test has failed.
        same = sameFile(outputFile(c, folders[index(a)]), outputFile(c, folders[index(b)]), c.name + " output") && same;
        same = sameFile(frameFile(c, folders[index(a)]), frameFile(c, folders[index(b)]), c.name + " frame") && same;
        return same ? 1 : 0;
    };
    figures.libraryIdentical = compare(Variant::library, Variant::baseline);
    // The candidate is held against the library, not the baseline, so its agreement with the
    // baseline follows only when both flags are 1.
    if (run.workbench.candidate) figures.candidateIdentical = compare(Variant::candidate, Variant::library);
}

const char* boundBy(const PhaseTimes& p) {
    const std::pair<double, const char*> phases[] = {{p.decode, "decoding"},
                                                     {p.prepare, "flip, grey, blurs"},
                                                     {p.search, "circle search"},
                                                     {p.finish, "finishing"},
                                                     {p.encode, "encoding"}};
    // Pairs compare by their first member, so the largest time picks the name: 45 ms of search
    // against 30 ms of decoding gives "circle search".
    return std::max_element(std::begin(phases), std::end(phases))->second;
}

PhaseTimes medianPhases(const std::vector<PhaseTimes>& rounds) {
    PhaseTimes result;
    // Each phase gets its own median, perhaps from a different round, so the five need not add up
    // to the time of one call. Decoding times of 10, 30 and 20 ms give 20.
    for (double PhaseTimes::*phase :
         {&PhaseTimes::decode, &PhaseTimes::prepare, &PhaseTimes::search, &PhaseTimes::finish, &PhaseTimes::encode}) {
        std::vector<double> values;
        for (const PhaseTimes& r : rounds) values.push_back(r.*phase);
        result.*phase = median(values);
    }
    return result;
}

// A value other than 1 or 0 prints as a dash, so a comparison that was not run does not read as a
// failure.
const char* identicalText(int flag) { return flag == 1 ? "yes" : flag == 0 ? "NO" : "-"; }

}  // namespace

// One case, every variant once per round, the order rotated from round to round
// so that drift of the machine affects each variant alike.
void benchCall(benchmark::State& state, const Run& run, int caseIndex, CallFigures& figures) {
    const Case& c = benchCases()[caseIndex];
    // Clears the results of an earlier call for this case, as the series below only grow.
    figures = CallFigures{};
    const std::string photo = run.workbench.folder + "/" + c.photo;
    std::string folders[variantCount];
    for (Variant variant : run.variants) {
        folders[index(variant)] = folderFor(run, "calls", variant);
        // The warm-up writes to the same folders as the timed calls, so first-time costs such as
        // loading code and creating files fall outside the rounds.
        runCall(run.workbench, variant, c, photo, folders[index(variant)]);  // warm-up
    }
    std::size_t round = 0;
    for (auto _ : state) {
        double seconds[variantCount] = {0, 0, 0};
        double cpu[variantCount] = {0, 0, 0};
        // New in each round because the baseline adds to its fields; a shared one would pile up
        // the rounds.
        PhaseTimes phases;
        for (std::size_t k = 0; k < run.variants.size(); ++k) {
            const Variant variant = run.variants[(round + k) % run.variants.size()];
            const double faultsBefore = minorFaults();
            const double cpuBefore = cpuSeconds();
            // The wall clock starts last and is read first after the call, which keeps the CPU and
            // fault readings out of the measured time.
            const auto start = std::chrono::steady_clock::now();
            runCall(run.workbench, variant, c, photo, folders[index(variant)],
                    variant == Variant::baseline ? &phases : nullptr);
            seconds[index(variant)] = secondsSince(start);
            cpu[index(variant)] = cpuSeconds() - cpuBefore;
            figures.cpuMilliseconds[index(variant)].push_back(1e3 * cpu[index(variant)]);
            figures.faults[index(variant)].push_back(minorFaults() - faultsBefore);
        }
        for (Variant variant : run.variants) {
            figures.milliseconds[index(variant)].push_back(1e3 * seconds[index(variant)]);
        }
        const double base = seconds[index(Variant::baseline)];
        // Each ratio pairs two calls of the same round, and the median is taken over the ratios.
        // Library times of 90, 95 and 120 ms against 100, 100 and 150 give 0.90, 0.95 and 0.80, so
        // the median is 0.90, where the ratio of the medians would be 0.95.
        figures.libraryToBaseline.push_back(seconds[index(Variant::library)] / base);
        figures.cpuLibraryToBaseline.push_back(cpu[index(Variant::library)] / cpu[index(Variant::baseline)]);
        if (run.workbench.candidate) {
            figures.candidateToBaseline.push_back(seconds[index(Variant::candidate)] / base);
        }
        figures.phases.push_back(phases);
        // Preparation and finishing are left out of the floor. With 20 ms of decoding, 50 of
        // search and 10 of encoding it is 80, and a library call of 0.1 s stands at 1.25 times
        // that; the factor 1e3 brings seconds to the milliseconds of the phases.
        const double floor = phases.decode + phases.search + phases.encode;
        figures.floorMilliseconds.push_back(floor);
        figures.libraryToFloor.push_back(1e3 * seconds[index(Variant::library)] / floor);
        if (run.verbose) {
            std::fprintf(stderr, "%s round %zu:", c.name.c_str(), round);
            for (Variant variant : run.variants) {
                std::fprintf(stderr, " %s %.1f ms", variantName(variant), 1e3 * seconds[index(variant)]);
            }
            std::fprintf(stderr, "\n");
        }
        state.SetIterationTime(seconds[index(Variant::library)]);
        ++round;
    }
    figures.timed = true;
    checkIdentical(run, caseIndex, figures);

    state.counters["lib_ms"] = median(figures.milliseconds[index(Variant::library)]);
    state.counters["base_ms"] = median(figures.milliseconds[index(Variant::baseline)]);
    // The counters give ratios as percentages: 0.90 appears as 90.
    state.counters["lib_%base"] = 100.0 * median(figures.libraryToBaseline);
    state.counters["floor_ms"] = median(figures.floorMilliseconds);
    state.counters["lib_%floor"] = 100.0 * median(figures.libraryToFloor);
    if (run.workbench.candidate) {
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

void printCallSummary(const Run& run, const CallRounds& rounds, const std::vector<CallFigures>& figures) {
    const auto& cases = benchCases();
    const bool candidate = run.hasCandidate();
    if (std::none_of(figures.begin(), figures.end(), [](const CallFigures& f) { return f.timed; })) return;
    std::printf("\n## Time per call (medians of interleaved rounds: %d a typical photograph, %d a large one, "
                "%d a grainy one)\n\n",
                rounds.typical, rounds.large, rounds.grainy);
    std::printf("The floor is the baseline's decoding, circle search and encoding alone.\n\n");
    std::printf("| call | library ms | baseline ms | library / baseline [IQR] | floor ms | library / floor |%s"
                " outputs identical | bound by |\n",
                candidate ? " candidate ms | candidate / baseline | candidate = library |" : "");
    std::printf("|---|---:|---:|---|---:|---:|%s---|---|\n", candidate ? "---:|---|---|" : "");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CallFigures& f = figures[i];
        if (!f.timed) continue;
        std::printf("| %s | %.1f | %.1f | %.3f [%.3f-%.3f] |", cases[i].name.c_str(),
                    median(f.milliseconds[index(Variant::library)]), median(f.milliseconds[index(Variant::baseline)]),
                    median(f.libraryToBaseline), quantile(f.libraryToBaseline, 0.25),
                    quantile(f.libraryToBaseline, 0.75));
        std::printf(" %.1f | %.3f |", median(f.floorMilliseconds), median(f.libraryToFloor));
        if (candidate) {
            std::printf(" %.1f | %.3f [%.3f-%.3f] | %s |", median(f.milliseconds[index(Variant::candidate)]),
                        median(f.candidateToBaseline), quantile(f.candidateToBaseline, 0.25),
                        quantile(f.candidateToBaseline, 0.75), identicalText(f.candidateIdentical));
        }
        // The last column names the largest phase of the baseline, as the library's calls are
        // timed only as a whole.
        std::printf(" %s | %s |\n", identicalText(f.libraryIdentical), boundBy(medianPhases(f.phases)));
    }
    std::printf("\n## Where the baseline's time goes (ms, medians)\n\n");
    std::printf("| call | decoding | flip, grey, blurs | circle search | finishing | encoding |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!figures[i].timed) continue;
        const PhaseTimes p = medianPhases(figures[i].phases);
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f |\n", cases[i].name.c_str(), p.decode, p.prepare, p.search,
                    p.finish, p.encode);
    }
}

void printCallTarget(const std::vector<CallFigures>& figures) {
    int withinTarget = 0;
    int belowOne = 0;
    int timedCount = 0;
    const auto& cases = benchCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CallFigures& f = figures[i];
        // A positive target gives a case its own line; the second loop takes the cases without
        // one, so each timed case is judged once.
        if (!f.timed || cases[i].target <= 0) continue;
        const double ratio = median(f.libraryToBaseline);
        std::printf("- time of %s: median %.3f x baseline, target <= %.2f: %s\n", cases[i].name.c_str(), ratio,
                    cases[i].target, ratio <= cases[i].target ? "reached" : "NOT reached");
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CallFigures& f = figures[i];
        if (!f.timed || cases[i].target > 0) continue;
        const double ratio = median(f.libraryToBaseline);
        ++timedCount;
        // The cases below 1.0 are also among those within 1.02: ratios of 0.97, 1.01 and 1.05
        // print as 2 of 3, and below 1.0 in 1.
        withinTarget += ratio <= 1.02;
        belowOne += ratio < 1.0;
    }
    if (timedCount > 0) {
        std::printf("- time of the other calls: median <= 1.02 x baseline in %d of %d; below 1.0 in %d\n", withinTarget,
                    timedCount, belowOne);
    }
}

}  // namespace bench
