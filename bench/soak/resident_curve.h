// The resident set of the process sampled through a run of calls, and the
// figures of that curve.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace soak {

struct Sample {
    double seconds;   // since sampling began
    long callsDone;   // calls finished by then
    double resident;  // bytes
};

// Samples /proc/self/statm every `intervalMs` milliseconds on a thread of its
// own until stop(), noting how many calls `callsDone` counts at that moment.
class ResidentSampler {
public:
    ResidentSampler(const std::atomic<long>& callsDone, int intervalMs);
    ~ResidentSampler();
    std::vector<Sample> stop();

private:
    const std::atomic<long>& callsDone_;
    int intervalMs_;
    std::atomic<bool> stopping_{false};
    std::vector<Sample> samples_;
    std::thread thread_;
};

// A window of the run is taken by calls, not by time: the first half is the
// first half of the calls. With 16 threads at work the resident set swings by
// about 10 % from sample to sample as the allocator's arenas grow and trim, so
// the levels are medians over a tenth of the calls, which repeat to about 0.5 %.
// Values in bytes; growth as a fraction.
struct CurveFigures {
    std::size_t samples = 0;
    double start = 0;  // median of the samples in the calls' first 5 %
    double half = 0;   // median of the samples in the calls' 50 to 60 %
    double end = 0;    // median of the samples in the calls' last 10 %
    double min = 0;
    double max = 0;
    double secondHalfMax = 0;  // highest sample from half-way on
    double growth = 0;         // (end - half) / half: the second half's growth
    double tenths[11] = {};    // median of the samples around each tenth of the calls
};

CurveFigures curveFigures(const std::vector<Sample>& samples, long totalCalls);

}  // namespace soak
