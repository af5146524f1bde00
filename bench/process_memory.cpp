/*
 * Reads the process's memory figures from text files under /proc/self and from glibc's mallinfo2
 * and malloc_info. The functions keep no state of their own, but resetPeakMark changes the
 * kernel's mark, which later statusField("VmHWM:") calls return. The /proc readers throw when a
 * figure cannot be had, whereas a refused reset is reported as false.
 */
#include "process_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace bench {

double statusField(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        if (name == field) {
            double value = 0;
            std::string unit;
            status >> value;
            status >> unit;
            // "VmRSS: 2048 kB" gives 2097152. After a plain count such as "Threads: 9" the unit
            // read is the next line's name, so 9 is returned unscaled.
            return unit == "kB" ? value * 1024.0 : value;
        }
        status.ignore(1 << 20, '\n');
    }
    throw std::runtime_error(std::string("no ") + field + " in /proc/self/status");
}

double residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) throw std::runtime_error("cannot open /proc/self/statm");
    unsigned long sizePages = 0;
    unsigned long residentPages = 0;
    const int read = std::fscanf(statm, "%lu %lu", &sizePages, &residentPages);
    std::fclose(statm);
    if (read != 2) throw std::runtime_error("cannot read /proc/self/statm");
    return double(residentPages) * double(sysconf(_SC_PAGESIZE));
}

bool resetPeakMark() {
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    // Sends the buffered text now, so that a refusal by the kernel shows in the stream's state
    // before it is returned.
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

AllocatorFigures allocatorFigures() {
    AllocatorFigures figures;
    const struct mallinfo2 totals = mallinfo2();
    figures.heapBytes = double(totals.arena);
    figures.inUseBytes = double(totals.uordblks);
    figures.mappedBytes = double(totals.hblkhd);
    // malloc_info writes one <heap nr="N"> element per arena.
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_memstream(&text, &length);
    if (stream != nullptr) {
        malloc_info(0, stream);
        // Closing the stream completes the buffer behind text, which then belongs to this function
        // and must be freed.
        std::fclose(stream);
        for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) {
            ++figures.arenas;
        }
        std::free(text);
    }
    return figures;
}

}  // namespace bench
