/*
 * Measures how far one call raises the peak resident set by making that call in a child of the
 * same program. The parent passes variant, case and paths as text arguments; the child reads them
 * back by position, warms up, makes the measured call and prints a single line for the parent to
 * parse. The two sides share nothing but that argument order and the wording of that line, so a
 * change to one needs the same change in the other.
 */
#include "peak_memory.h"

#include "child_process.h"
#include "process_memory.h"

#include <opencv2/core.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

Variant variantFromName(const std::string& name) {
    if (name == "library") return Variant::library;
    if (name == "candidate") return Variant::candidate;
    if (name == "baseline") return Variant::baseline;
    throw std::runtime_error("unknown variant " + name);
}

}  // namespace

double measurePeakGrowth(const Workbench& bench, Variant variant, int caseIndex, bool poolOff) {
    const std::string caseText = std::to_string(caseIndex);
    // An empty string holds the place when there is no candidate: the child insists on six
    // arguments and loads this one only for the candidate variant.
    const std::string candidatePath = bench.candidate ? bench.candidate->path : std::string();
    const std::vector<std::string> arguments = {
        "quenlar_bench", peakGrowthChildFlag, variantName(variant), caseText,
        bench.folder,    bench.library.path,  candidatePath,        poolOff ? "pool-off" : "pool-on"};
    const ChildResult child = runSelf(arguments);
    double growth = 0;
    if (!child.exitedZero || std::sscanf(child.output.c_str(), "growth %lf", &growth) != 1) {
        throw std::runtime_error("the measuring child failed: " + child.output);
    }
    return growth;
}

int peakGrowthChild(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s VARIANT CASE FOLDER LIBRARY CANDIDATE POOL\n", peakGrowthChildFlag);
        return 2;
    }
    try {
        const Variant variant = variantFromName(argv[0]);
        const Case& c = benchCases().at(std::stoul(argv[1]));
        Workbench bench;
        bench.folder = argv[2];
        bench.library = loadQuenlar(argv[3]);
        if (variant == Variant::candidate) bench.candidate = loadQuenlar(argv[4]);
        if (std::string(argv[5]) == "pool-off") cv::setNumThreads(1);

        const std::string outputs = bench.folder + "/peak/" + variantName(variant);
        mkdir((bench.folder + "/peak").c_str(), 0755);
        mkdir(outputs.c_str(), 0755);
        // Warm-up on a small photograph of the same format: loads the codecs and
        // runs every step once, so that one-time set-up is not counted.
        runCall(bench, variant, c, bench.folder + "/warm" + c.extension, outputs);
        // OpenCV's worker threads are started on first use; start all of them now.
        cv::parallel_for_(cv::Range(0, 8 * cv::getNumberOfCPUs()),
                          [](const cv::Range&) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });

        // The warm-up has already raised VmHWM, so the mark is lowered first. If the kernel
        // refuses, the current resident size is the starting point instead. A start of 100 MB and
        // a later peak of 180 MB give a growth of 80 MB, even if the call frees everything before
        // it returns.
        const bool marked = resetPeakMark();
        const double before = marked ? statusField("VmHWM:") : statusField("VmRSS:");
        runCall(bench, variant, c, bench.folder + "/" + c.photo, outputs);
        const double after = statusField("VmHWM:");
        std::printf("growth %.0f\n", after - before);
        return 0;
    } catch (const std::exception& error) {
        std::printf("error %s\n", error.what());
        return 1;
    }
}

}  // namespace bench
