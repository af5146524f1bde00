// Progress of a batch on stderr. On a terminal one line rewritten in place,
// never wider than the terminal and redrawn only when its text changes;
// otherwise a line every few seconds, so that a log shows the batch alive
// without growing a line per photograph. Each tells the photographs done of
// the total, failures so far, the time elapsed and the time left, and the
// photographs running long when one does. Lines the batch has to say go above
// it, through say().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inspect {

// "1 photograph", "2 photographs".
std::string photographCount(std::size_t count);

// What a progress line tells, at one moment.
struct ProgressState {
    std::size_t total = 0;
    std::size_t done = 0;        // this run's and the earlier run's
    std::size_t doneBefore = 0;  // of them, by the earlier run
    std::size_t failed = 0;
    std::size_t workers = 1;
    double elapsed = 0;          // seconds since this run began
    double finishedSeconds = 0;  // the measured times of this run's finished photographs, summed
    std::size_t finished = 0;    // how many those are
    struct Running {
        std::string name;
        double seconds;
    };
    std::vector<Running> running;  // the photographs in the workers now
};

// Seconds of work the batch still has, over its workers; negative while no
// photograph has finished. The time per photograph is the mean of the
// finished ones' and the running ones' times so far, so that a slow
// photograph still running raises it.
double secondsLeft(const ProgressState& state);

// The progress line, at most `width` characters (0: no limit): the parts that
// matter least give way first when the line is too wide.
std::string progressLine(const ProgressState& state, std::size_t width);

class Progress {
public:
    // `total` photographs, of which `alreadyDone` (with `alreadyFailed` failures)
    // were done by an earlier run that this one resumes, on `workers` workers.
    Progress(std::size_t total, std::size_t alreadyDone, std::size_t alreadyFailed, std::size_t workers);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Photograph `task`, named `name`, went to a worker.
    void started(std::size_t task, const std::string& name);

    // Photograph `task` finished; `failed` when it did not succeed.
    void finishedOne(std::size_t task, bool failed);

    // One line on stderr above the progress line, which is drawn again below it.
    void say(const std::string& line);

    // Stops the updates and prints the last state; called once at the end.
    void stop();

    double seconds() const;  // since the start

private:
    using Clock = std::chrono::steady_clock;
    ProgressState state() const;  // with mutex_ held
    void show(bool always);       // with mutex_ held
    void tick();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    const std::size_t total_;
    const std::size_t alreadyDone_;
    const std::size_t workers_;
    std::size_t done_;
    std::size_t failed_;
    double finishedSeconds_ = 0;
    std::map<std::size_t, std::pair<std::string, Clock::time_point>> running_;
    const bool live_;
    const Clock::time_point start_;
    Clock::time_point lastShown_;
    std::string shown_;  // the line on the terminal now
    bool stopping_ = false;
    std::thread ticker_;
};

}  // namespace inspect
