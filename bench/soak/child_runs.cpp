/*
 * Carries the soak's runs and probes across a process boundary. The parent functions turn a
 * request into positional text arguments and start this program again; the child functions convert
 * them back, do the work and print NAME=VALUE lines, which parseFigures collects into
 * ChildFigures. Failure travels as a non-zero exit status with the reason on standard output, and
 * the parent rethrows it as an exception. Argument order and figure names are agreed only by
 * convention, so both ends have to change together.
 */
#include "child_runs.h"

#include "child_process.h"
#include "library.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace soak {
namespace {

// Splits each line at its first equals sign, so a first_mismatch text may contain more of them.
// "growth=0.012500" becomes values["growth"] = 0.0125. Lines without an equals sign are skipped, a
// repeated name keeps its last value, and any other value that is not a number makes std::stod
// throw.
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

}  // namespace

// ------------------------------------------------------------------ child

int runChild(int argc, char** argv) {
    // The seven are what runInChild passes after the program name and the flag.
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s MODEL THREADS CALLS INTERVAL PHOTOGRAPHS FOLDER LIBRARY\n", runChildFlag);
        return 2;
    }
    try {
        RunSettings settings;
        settings.model = modelFromName(argv[0]);
        settings.threads = std::stoi(argv[1]);
        settings.calls = std::stol(argv[2]);
        settings.sampleIntervalMs = std::stoi(argv[3]);
        // Both paths are used again after the chdir below, where a relative one would be looked up
        // inside the run's own folder, so they need to be absolute.
        const std::string photographs = argv[4];
        const std::string folder = argv[5];
        // The folder has to exist before freopen, which creates the log file but not the folders
        // above it.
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
        const std::vector<Reference> reference = referenceRun(exports, photographs, folder);
        const RunFigures f = hostRun(exports, settings, photographs, folder, reference);
        // The curve is an extra: if its file cannot be opened, the run still succeeds and reports
        // its figures on standard output.
        std::FILE* curve = std::fopen((folder + "/resident.csv").c_str(), "w");
        if (curve != nullptr) {
            std::fprintf(curve, "seconds,calls,resident_bytes\n");
            for (const Sample& sample : f.samples) {
                std::fprintf(curve, "%.3f,%ld,%.0f\n", sample.seconds, sample.callsDone, sample.resident);
            }
            std::fclose(curve);
        }
        const CurveFigures& c = f.curve;
        // The parent looks these figures up by name, so renaming one here makes
        // ChildFigures::operator[] throw there.
        std::printf("seconds=%.3f\ncalls=%ld\nmismatches=%ld\nlog_lines=%ld\nexpected_log_lines=%ld\n"
                    "foreign_log_lines=%ld\nsamples=%zu\nstart=%.0f\nhalf=%.0f\nend=%.0f\nmin=%.0f\n"
                    "max=%.0f\nsecond_half_max=%.0f\ngrowth=%.6f\narenas=%d\nheap=%.0f\nin_use=%.0f\n"
                    "mapped=%.0f\nin_use_at_start=%.0f\nthreads_at_end=%d\n",
                    f.seconds, f.calls, f.mismatches, f.logLines, f.expectedLogLines, f.foreignLogLines, c.samples,
                    c.start, c.half, c.end, c.min, c.max, c.secondHalfMax, c.growth, f.allocator.arenas,
                    f.allocator.heapBytes, f.allocator.inUseBytes, f.allocator.mappedBytes,
                    f.allocatorAtStart.inUseBytes, f.threadsAtEnd);
        // Eleven points, tenth0 to tenth10, because both ends of the curve are included.
        for (int tenth = 0; tenth <= 10; ++tenth) std::printf("tenth%d=%.0f\n", tenth, c.tenths[tenth]);
        // The one figure that is text. It must stay on a single line, since parseFigures reads
        // line by line; an empty value comes back as an empty string.
        std::printf("first_mismatch=%s\n", f.firstMismatch.c_str());
        return 0;
    } catch (const std::exception& error) {
        // Standard error may already point at the log file, so the reason goes to standard output,
        // which the parent quotes in its exception.
        std::printf("error=%s\n", error.what());
        return 1;
    }
}

// Unlike runChild, this needs no folder and leaves standard error where it was. Numbers that
// cannot be converted end in the catch block and exit status 1.
int runProbeChild(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WORK THREADS IN_FLIGHT\n", probeChildFlag);
        return 2;
    }
    try {
        const ProbeFigures f = probeNewThreads(workFromName(argv[0]), std::stol(argv[1]), std::stoi(argv[2]));
        std::printf("threads=%ld\nin_use_growth=%.0f\nresident_growth=%.0f\n", f.threads, f.inUseGrowth,
                    f.residentGrowth);
        return 0;
    } catch (const std::exception& error) {
        std::printf("error=%s\n", error.what());
        return 1;
    }
}

// ----------------------------------------------------------------- parent

double ChildFigures::operator[](const std::string& name) const {
    // A figure the child did not print must not pass for a zero, which inserting a default entry
    // would make it.
    const auto at = values.find(name);
    if (at == values.end()) throw std::runtime_error("the run printed no " + name);
    return at->second;
}

ChildFigures runInChild(const Options& options, const RunRequest& request, const std::string& photographs,
                        const std::string& folder) {
    const std::vector<std::string> arguments = {"quenlar_soak",
                                                runChildFlag,
                                                modelName(request.model),
                                                std::to_string(options.threads),
                                                std::to_string(request.calls),
                                                std::to_string(options.intervalMs),
                                                photographs,
                                                folder,
                                                options.library};
    std::vector<std::string> environment;
    // glibc reads this variable when its allocator starts up, so it has to be in the child's
    // environment from the beginning.
    if (request.twoArenas) environment.push_back("MALLOC_ARENA_MAX=2");
    const bench::ChildResult child = bench::runSelf(arguments, environment);
    // Checked before parsing: the "error=" line of a failed child is not a number, and std::stod
    // would hide the real reason behind its own exception.
    if (!child.exitedZero) {
        throw std::runtime_error("the run '" + request.label + "' failed: " + child.output +
                                 " (its messages: " + folder + "/stderr.log)");
    }
    return parseFigures(child.output);
}

ChildFigures probeInChild(const Options& options, ThreadWork work) {
    // The last argument becomes the child's IN_FLIGHT, so probeThreads is the total to start and
    // threads the number alive at a time.
    const bench::ChildResult child =
        bench::runSelf({"quenlar_soak", probeChildFlag, workName(work), std::to_string(options.probeThreads),
                        std::to_string(options.threads)});
    if (!child.exitedZero) {
        throw std::runtime_error(std::string("the probe '") + workName(work) + "' failed: " + child.output);
    }
    return parseFigures(child.output);
}

}  // namespace soak
