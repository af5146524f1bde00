// quenlar-inspect: runs one job of the Quenlar library from the command line. The
// library is loaded at run time and its exports are bound by name, as a host binds
// them; every job prints its record as one JSON object on stdout.
//
// Exit status: 0 when the job succeeded (status 1), 1 when it did not (status -1,
// or no file written), 2 on a usage error (unknown subcommand or option, missing
// argument, bad number, library that cannot be loaded).
#include "arguments.h"
#include "batch_worker.h"
#include "platform.h"
#include "reason_words.h"
#include "subcommands.h"
#include "suggestion.h"
#include "usage_error.h"

#include "quenlar_version.h"

#include <opencv2/core/utils/logger.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace inspect {

namespace {

struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* summary;
};

const Subcommand subcommands[] = {
    {"findcircles", runFindcircles, "find the disc and write its captioned close-up"},
    {"score", runScore, "measure the sharpness of the disc and write the scored square"},
    {"overlay", runOverlay, "draw every circle of radius 390 to 460 onto the photograph"},
    {"sample", runSample, "draw a synthetic photograph of a bright disc"},
    {"batch", runBatch, "run findcircles and score on many photographs in parallel"},
    {"merge", runMerge, "put the shards of a batch together into one summary"},
    {"explain", runExplain, "show why a photograph passes or fails: every search, on it"},
};

// The overview: the subcommands; the long one adds examples, the exit status
// and where the documentation is.
std::string overview(bool full) {
    std::string text = std::string("usage: ") + programName + " SUBCOMMAND [OPTIONS] ARGUMENTS...\n\n" +
                       "Runs the Quenlar library's jobs on photographs and prints their records as JSON.\n\n" +
                       "subcommands:\n";
    for (const Subcommand& sub : subcommands) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-12s %s\n", sub.name, sub.summary);
        text += line;
    }
    if (full) {
        text += std::string("\nexamples:\n") + "  " + programName + " sample disc.png\n" +
                "      draw a photograph to try the others on\n" + "  " + programName +
                " findcircles disc.png --out closeup.png --frame frame.png\n" +
                "      find the disc and write its close-up\n" + "  " + programName +
                " batch --out day/ --list photos.txt\n" +
                "      a day's photographs: day/summary.csv and day/report.html\n" + "  " + programName +
                " explain photo.jpg --picture why.png\n" + "      why one photograph failed, drawn on it\n" +
                "\nexit status:\n" + "  0  the job succeeded (a batch: every photograph did)\n" +
                "  1  it did not (a batch: some photograph failed, or the summary could not be\n" + "     written)\n" +
                "  2  a usage error: an unknown subcommand or option, a bad value, a library that\n" +
                "     cannot be loaded; nothing was done\n";
    }
    text += std::string("\n'") + programName + " SUBCOMMAND -h' gives a subcommand's options, '--help' the\n" +
            "whole of it with examples; '" + programName + " --reasons' every reason a photograph\n" +
            "fails, with what to do; '" + programName + " --version' the release.\n";
    return text;
}

// Every reason code with what it means and what to do, as summary.csv, explain
// and the report give them.
std::string reasonsText() {
    std::string text = "reasons (summary.csv's findcircles_reason and score_reason, explain's reason):\n";
    std::size_t count = 0;
    const ReasonWords* all = allReasonWords(count);
    for (std::size_t i = 0; i < count; ++i) {
        text += std::string("  ") + all[i].code + "\n      " + wrapText(std::string(all[i].words) + ".", 6) +
                "\n      " + wrapText(std::string("what to do: ") + all[i].remedy, 6) + "\n";
    }
    return text;
}

std::vector<std::string> topLevelNames() {
    std::vector<std::string> names = {"--help", "--reasons", "--version"};
    for (const Subcommand& sub : subcommands) names.emplace_back(sub.name);
    return names;
}

// OpenCV warns on stderr of every photograph it cannot read, which would break
// into the batch's progress line; the program reports those photographs itself,
// so only OpenCV's errors are let through. The library's OpenCV is the same one
// in this process (one shared libopencv_core on Linux, linked into the program on
// Windows), except the static one inside Quenlar.dll, which --via-exports calls on
// Windows and which silences itself (inspection/own_opencv_quiet.cpp). An
// operator who sets OPENCV_LOG_LEVEL gets that level instead.
void quietOpenCvLogging() {
    const char* chosen = std::getenv("OPENCV_LOG_LEVEL");
    if (chosen != nullptr && *chosen != '\0') return;
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
}

int run(int argc, char** argv) {
    platform::openStandardStreams();
    quietOpenCvLogging();
    try {
        if (argc < 2) {
            throw UsageError(std::string("missing subcommand (see '") + programName + " --help')");
        }
        const std::string name = argv[1];
        if (name == "--help" || name == "-h" || name == "help") {
            std::fputs(overview(name != "-h").c_str(), stdout);
            return 0;
        }
        if (name == "--reasons") {
            std::fputs(reasonsText().c_str(), stdout);
            return 0;
        }
        if (name == "--version") {
            std::printf("%s %s\n", programName, QUENLAR_VERSION);
            return 0;
        }
        const std::vector<std::string> args(argv + 2, argv + argc);
        if (name == batchWorkerName) return runBatchWorker(args);
        for (const Subcommand& sub : subcommands) {
            if (name != sub.name) continue;
            try {
                return sub.run(args);
            } catch (const UsageError& error) {
                throw UsageError(std::string(sub.name) + ": " + error.what());
            }
        }
        const std::string kind =
            name.rfind('-', 0) == 0 ? "unknown option " + name : "unknown subcommand '" + name + "'";
        throw UsageError(kind + didYouMean(name, topLevelNames()) + " (see '" + programName + " --help')");
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\n", programName, error.what());
        return 2;
    } catch (const std::exception& error) {
        // Out of memory, no threads to be had, a failing file system.
        std::fprintf(stderr, "%s: %s\n", programName, firstLine(error.what()).c_str());
        return 1;
    }
}

}  // namespace
}  // namespace inspect

int main(int argc, char** argv) { return inspect::run(argc, argv); }
