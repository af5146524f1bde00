// quenlar-inspect: runs one job of the Quenlar library from the command line. The
// library is loaded at run time and its exports are bound by name, as a host binds
// them; every job prints its record as one JSON object on stdout.
//
// Exit status: 0 when the job succeeded (status 1), 1 when it did not (status -1,
// or no file written), 2 on a usage error (unknown subcommand or option, missing
// argument, bad number, library that cannot be loaded).
#include "batch_worker.h"
#include "subcommands.h"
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

void printOverview(std::FILE* to) {
    std::string text = std::string("usage: ") + programName + " SUBCOMMAND ARGUMENTS...\n\n" +
                       "Runs one job of the Quenlar library and prints its record as JSON.\n\nsubcommands:\n";
    for (const Subcommand& sub : subcommands) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-12s %s\n", sub.name, sub.summary);
        text += line;
    }
    text += std::string("\n'") + programName + " SUBCOMMAND --help' describes each one; '" +
            programName + " --version' prints the release.\n";
    std::fputs(text.c_str(), to);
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
    quietOpenCvLogging();
    try {
        if (argc < 2) {
            throw UsageError(std::string("missing subcommand (see '") + programName + " --help')");
        }
        const std::string name = argv[1];
        if (name == "--help" || name == "-h" || name == "help") {
            printOverview(stdout);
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
        throw UsageError("unknown subcommand '" + name + "' (see '" + programName + " --help')");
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
