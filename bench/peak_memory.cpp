#include "peak_memory.h"

#include <opencv2/core.hpp>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bench {
namespace {

// A field of /proc/self/status in bytes (the file gives kB).
double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        if (name == field) {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    throw std::runtime_error(std::string("no ") + field + " in /proc/self/status");
}

// Lowers the peak mark to the current resident size (Linux 4.0 on). Returns false
// when the kernel refuses; the growth is then taken from the current size.
bool resetPeakMark() {
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

Variant variantFromName(const std::string& name) {
    if (name == "library") return Variant::library;
    if (name == "candidate") return Variant::candidate;
    if (name == "baseline") return Variant::baseline;
    throw std::runtime_error("unknown variant " + name);
}

}  // namespace

double measurePeakGrowth(const Workbench& bench, Variant variant, int caseIndex, bool poolOff) {
    const std::string caseText = std::to_string(caseIndex);
    const std::string candidatePath = bench.candidate ? bench.candidate->path : std::string();
    std::vector<std::string> arguments = {"quenlar_bench",      peakGrowthChildFlag,
                                          variantName(variant), caseText,
                                          bench.folder,         bench.library.path,
                                          candidatePath,        poolOff ? "pool-off" : "pool-on"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("cannot start the measuring child");
    }
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double growth = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "growth %lf", &growth) != 1) {
        throw std::runtime_error("the measuring child failed: " + text);
    }
    return growth;
}

int peakGrowthChild(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s VARIANT CASE FOLDER LIBRARY CANDIDATE POOL\n",
                     peakGrowthChildFlag);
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
        cv::parallel_for_(cv::Range(0, 8 * cv::getNumberOfCPUs()), [](const cv::Range&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });

        const bool marked = resetPeakMark();
        const double before = marked ? statusBytes("VmHWM:") : statusBytes("VmRSS:");
        runCall(bench, variant, c, bench.folder + "/" + c.photo, outputs);
        const double after = statusBytes("VmHWM:");
        std::printf("growth %.0f\n", after - before);
        return 0;
    } catch (const std::exception& error) {
        std::printf("error %s\n", error.what());
        return 1;
    }
}

}  // namespace bench
