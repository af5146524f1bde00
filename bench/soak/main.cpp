// The soak of libQuenlar: 16 persistent host threads make tens of thousands of
// mixed calls (each export's successes and every failure path) through the
// exports bound by name, while the resident set is sampled. The second half of
// the run must not grow by more than 2 % over its start. Then the same mix runs
// as hosts of other kinds run it: a new thread for every call, and both with
// glibc's arenas limited to two (MALLOC_ARENA_MAX=2).
//
// Every run is a child process of its own, so that each starts with a fresh
// allocator (child_runs). This driver takes the options, draws the photographs
// and prints the report's sections (report) in order, then the verdict. Options:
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
#include "child_runs.h"
#include "opencv_build.h"
#include "options.h"
#include "report.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

int runParent(const soak::Options& options) {
    char folderTemplate[] = "/tmp/quenlar-soak.XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::string folder = folderTemplate;
    const std::string photographs = folder + "/photographs";
    fs::create_directories(photographs);
    soak::drawSoakPhotographs(photographs);

    std::printf("# Soak of %s\n\n", options.library.c_str());
    std::printf("- OpenCV %s, parallel framework %s, %d threads; %u logical cores\n", cv::getVersionString().c_str(),
                bench::parallelFramework().c_str(), cv::getNumThreads(), std::thread::hardware_concurrency());
    const char* arenaMax = std::getenv("MALLOC_ARENA_MAX");
    std::printf("- MALLOC_ARENA_MAX in the environment: %s\n", arenaMax ? arenaMax : "not set");

    soak::reportCallsAlone(options, photographs, folder);
    bool passed = soak::reportSoak(options, photographs, folder);
    if (options.compareCalls > 0) {
        passed = soak::reportHostModels(options, photographs, folder) && passed;
    }
    if (options.probeThreads > 0) soak::reportThreadProbes(options);

    std::printf("\n%s\n", passed ? "soak passed" : "soak FAILED");
    if (!options.keep) fs::remove_all(folder);
    return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Unreadable and missing photographs are part of the mix: no warning for each.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    if (argc >= 2 && std::strcmp(argv[1], soak::runChildFlag) == 0) {
        return soak::runChild(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], soak::probeChildFlag) == 0) {
        return soak::runProbeChild(argc - 2, argv + 2);
    }
    try {
        return runParent(soak::parseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quenlar_soak: %s\n", error.what());
        return 1;
    }
}
