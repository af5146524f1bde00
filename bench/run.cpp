/*
 * Supplies running totals of processor time and page faults, the time elapsed since a given start,
 * and a folder for each purpose and variant. The totals count from the start of the process, so a
 * caller takes the difference of two readings.
 */
#include "run.h"

#include <filesystem>

#include <sys/resource.h>

namespace bench {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system time are added: 2 s and 1 s with 500000 and 250000 microseconds give 3.75.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string folderFor(const Run& run, const std::string& purpose, Variant variant) {
    const std::string folder = run.workbench.folder + "/" + purpose + "/" + variantName(variant);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace bench
