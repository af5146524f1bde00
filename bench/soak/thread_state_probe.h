// What a thread leaves behind when it ends: many short-lived threads, each
// doing one small piece of work, and the allocator's in-use bytes before and
// after them. Tells apart what OpenCV keeps per thread from what TBB keeps.
#pragma once

#include <string>

namespace soak {

enum class ThreadWork {
    nothing,            // the thread starts and ends
    tbbParallelFor,     // one tbb::parallel_for over 64 items in a task_arena shared by all
                        // threads, the way OpenCV's TBB back end runs its loops
    openCvParallelFor,  // one cv::parallel_for_ over 64 items (OpenCV over TBB)
};

const char* workName(ThreadWork work);
ThreadWork workFromName(const std::string& name);  // throws on an unknown name

struct ProbeFigures {
    long threads = 0;
    double inUseGrowth = 0;     // bytes handed out and not freed, after minus before
    double residentGrowth = 0;  // bytes
};

// Runs `threads` new threads, `inFlight` at a time, each doing `work` once.
ProbeFigures probeNewThreads(ThreadWork work, long threads, int inFlight);

}  // namespace soak
