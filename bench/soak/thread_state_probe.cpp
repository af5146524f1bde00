#include "thread_state_probe.h"

#include "process_memory.h"

#include <opencv2/core/utility.hpp>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace soak {
namespace {

void doWork(ThreadWork work) {
    switch (work) {
        case ThreadWork::nothing: break;
        case ThreadWork::tbbParallelFor: {
            // Without an arena of its own every new thread would get an implicit
            // arena, which is not how OpenCV calls TBB.
            static tbb::task_arena shared;
            shared.execute([] { tbb::parallel_for(0, 64, [](int) {}); });
            break;
        }
        case ThreadWork::openCvParallelFor: cv::parallel_for_(cv::Range(0, 64), [](const cv::Range&) {}); break;
    }
}

}  // namespace

const char* workName(ThreadWork work) {
    switch (work) {
        case ThreadWork::nothing: return "nothing";
        case ThreadWork::tbbParallelFor: return "tbb-arena-parallel-for";
        case ThreadWork::openCvParallelFor: return "opencv-parallel-for";
    }
    return "?";
}

ThreadWork workFromName(const std::string& name) {
    for (ThreadWork work : {ThreadWork::nothing, ThreadWork::tbbParallelFor, ThreadWork::openCvParallelFor}) {
        if (name == workName(work)) return work;
    }
    throw std::runtime_error("unknown thread work " + name);
}

ProbeFigures probeNewThreads(ThreadWork work, long threads, int inFlight) {
    // Once on this thread first: the pools and the one-time state exist before
    // the figures are taken.
    doWork(work);
    const double inUseBefore = bench::allocatorFigures().inUseBytes;
    const double residentBefore = bench::residentBytes();
    std::atomic<long> next{0};
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < inFlight; ++lane) {
        lanes.emplace_back([&] {
            // The shared counter makes exactly `threads` short-lived threads in total. Each lane
            // joins its own before taking the next, so 16 lanes have at most 16 alive at once.
            while (next++ < threads) {
                std::thread shortLived(doWork, work);
                shortLived.join();
            }
        });
    }
    for (std::thread& lane : lanes) lane.join();
    ProbeFigures figures;
    figures.threads = threads;
    // Read after the lanes are joined; what the few lane threads left behind is included. The
    // difference is negative if memory was given back.
    figures.inUseGrowth = bench::allocatorFigures().inUseBytes - inUseBefore;
    figures.residentGrowth = bench::residentBytes() - residentBefore;
    return figures;
}

}  // namespace soak
