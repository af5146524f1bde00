/*
 * Records resident memory against the number of finished calls, then reduces the samples to a few
 * levels. The sampling thread alone appends to samples_ until stop() has joined it, so the vector
 * needs no lock. curveFigures works on the finished list and places samples by their share of the
 * calls, not by their time.
 */
#include "resident_curve.h"

#include "process_memory.h"
#include "statistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace soak {
namespace {

// Median of the samples taken while the finished calls lay in [from, to) of the
// total; the nearest sample when none lies inside.
double windowMedian(const std::vector<Sample>& samples, double from, double to, long total) {
    // Needs at least one sample and a total above 0. For 20000 calls the window from 0.50 to 0.60
    // takes counts from 10000 to 11999.
    std::vector<double> inside;
    for (const Sample& s : samples) {
        const double at = double(s.callsDone) / double(total);
        if (at >= from && at < to) inside.push_back(s.resident);
    }
    if (!inside.empty()) return bench::median(inside);
    const double middle = 0.5 * (from + to) * double(total);
    const Sample* nearest = &samples.front();
    for (const Sample& s : samples) {
        if (std::fabs(double(s.callsDone) - middle) < std::fabs(double(nearest->callsDone) - middle)) {
            nearest = &s;
        }
    }
    return nearest->resident;
}

}  // namespace

ResidentSampler::ResidentSampler(const std::atomic<long>& callsDone, int intervalMs)
    : callsDone_(callsDone), intervalMs_(intervalMs) {
    thread_ = std::thread([this] {
        const auto begin = std::chrono::steady_clock::now();
        auto next = begin;
        while (!stopping_) {
            const double resident = bench::residentBytes();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            samples_.push_back({seconds, callsDone_.load(), resident});
            // Deadlines advance from the previous deadline, not from the present time, so the cost
            // of taking a sample does not stretch the interval.
            next += std::chrono::milliseconds(intervalMs_);
            std::this_thread::sleep_until(next);
        }
    });
}

ResidentSampler::~ResidentSampler() {
    // Destroying a std::thread that is still joinable would end the program. stop() itself can be
    // called only once, as a second join throws.
    if (thread_.joinable()) stop();
}

std::vector<Sample> ResidentSampler::stop() {
    stopping_ = true;
    thread_.join();
    // This closing sample carries the final count but repeats the last time stamp.
    samples_.push_back({samples_.empty() ? 0.0 : samples_.back().seconds, callsDone_.load(), bench::residentBytes()});
    return samples_;
}

CurveFigures curveFigures(const std::vector<Sample>& samples, long totalCalls) {
    CurveFigures figures;
    figures.samples = samples.size();
    if (samples.empty() || totalCalls <= 0) return figures;
    figures.start = windowMedian(samples, 0.0, 0.05, totalCalls);
    figures.half = windowMedian(samples, 0.50, 0.60, totalCalls);
    // The upper bound lies above 1 because windows exclude their end, and samples with all calls
    // done sit at exactly 1.0.
    figures.end = windowMedian(samples, 0.90, 1.01, totalCalls);
    figures.min = figures.max = samples.front().resident;
    for (const Sample& s : samples) {
        figures.min = std::min(figures.min, s.resident);
        figures.max = std::max(figures.max, s.resident);
        // Integer arithmetic settles odd totals: of 5 calls, 3 done is in the second half and 2 is
        // not.
        if (2 * s.callsDone >= totalCalls) {
            figures.secondHalfMax = std::max(figures.secondHalfMax, s.resident);
        }
    }
    figures.growth = (figures.end - figures.half) / figures.half;
    for (int tenth = 0; tenth <= 10; ++tenth) {
        const double at = tenth / 10.0;
        figures.tenths[tenth] =
            windowMedian(samples, std::max(0.0, at - 0.025), std::min(1.01, at + 0.025), totalCalls);
    }
    return figures;
}

}  // namespace soak
