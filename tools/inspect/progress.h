// Progress of a batch on stderr: a line rewritten in place on a terminal, one line
// per finished photograph otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace inspect {

class Progress {
public:
    explicit Progress(std::size_t total);
    void finishedOne();

private:
    using Clock = std::chrono::steady_clock;
    std::string timeLeft(double rate) const;

    std::mutex mutex_;
    std::size_t done_ = 0;
    const std::size_t total_;
    const bool live_;
    const Clock::time_point start_;
};

}  // namespace inspect
