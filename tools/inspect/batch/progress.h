// Progress of a batch on stderr. On a terminal one line rewritten in place;
// otherwise a line every few seconds, so that a log shows the batch alive without
// growing a line per photograph. Each tells photographs done of the total,
// failures so far, the rate and the time left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace inspect {

class Progress {
public:
    // `total` photographs, of which `alreadyDone` (with `alreadyFailed` failures)
    // were done by an earlier run that this one resumes.
    Progress(std::size_t total, std::size_t alreadyDone, std::size_t alreadyFailed);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One photograph finished; `failed` when it did not succeed.
    void finishedOne(bool failed);

    // Stops the updates and prints the last state; called once at the end.
    void stop();

    double seconds() const;  // since the start

private:
    using Clock = std::chrono::steady_clock;
    std::string line() const;  // with mutex_ held
    void show();               // with mutex_ held
    void tick();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    const std::size_t total_;
    const std::size_t alreadyDone_;
    std::size_t done_;
    std::size_t failed_;
    const bool live_;
    const Clock::time_point start_;
    Clock::time_point lastShown_;
    bool stopping_ = false;
    std::thread ticker_;
};

}  // namespace inspect
