// What this process holds in memory, read from /proc/self and from the C
// library's allocator.
#pragma once

#include <string>

namespace bench {

// A field of /proc/self/status ("VmRSS:", "VmHWM:", "Threads:", ...) as a
// number; the memory fields are given in kB there and returned in bytes.
// Throws std::runtime_error when the field is missing.
double statusField(const char* field);

// The resident set in bytes, from /proc/self/statm: cheap enough to read many
// times a second.
double residentBytes();

// Lowers the peak mark (VmHWM) to the current resident size (Linux 4.0 on).
// Returns false when the kernel refuses.
bool resetPeakMark();

// What glibc's allocator holds: the heaps of all its arenas together.
struct AllocatorFigures {
    int arenas = 0;          // the main arena and every thread arena made so far
    double heapBytes = 0;    // taken from the system by the arenas (brk and heap mmaps)
    double inUseBytes = 0;   // handed out to the program and not yet freed
    double mappedBytes = 0;  // large blocks mapped on their own
};

AllocatorFigures allocatorFigures();

}  // namespace bench
