/*
 * Counts a batch's finished photographs and prints the state from a background thread that the
 * constructor starts. finishedOne and the thread share the counts and the time of the last line
 * under mutex_. stop sets a flag under that mutex, wakes and joins the thread, then prints the
 * final state; the destructor calls it as well, so the thread is joined before the members go.
 */
#include "progress.h"

#include "platform.h"

#include <cmath>
#include <cstdio>

namespace inspect {

namespace {

// A terminal line is redrawn at most this often; a log gets a line this often.
constexpr std::chrono::milliseconds terminalInterval{200};
constexpr std::chrono::seconds logInterval{5};

std::string duration(double seconds) {
    // Rounded before the unit is chosen, so 59.6 gives "1m00s" and not "60s"; 3725 gives "1h02m".
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ldh%02ldm", whole / 3600, whole / 60 % 60);
    } else if (whole >= 60) {
        std::snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lds", whole);
    }
    return text;
}

}  // namespace

Progress::Progress(std::size_t total, std::size_t alreadyDone, std::size_t alreadyFailed)
    : total_(total),
      alreadyDone_(alreadyDone),
      done_(alreadyDone),
      failed_(alreadyFailed),
      live_(platform::stderrIsTerminal()),
      start_(Clock::now()),
      lastShown_(Clock::now()) {
    // Started in the body, when the members are all initialized, because tick uses them at once.
    ticker_ = std::thread([this] { tick(); });
}

Progress::~Progress() { stop(); }

double Progress::seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

std::string Progress::line() const {
    // Only this run's photographs count towards the rate. With 100 of 200 done before and 150 done
    // after 25 seconds, the rate is 2 a second and the remaining 50 need 25 seconds.
    const double rate = seconds() > 0 ? (done_ - alreadyDone_) / seconds() : 0;
    std::string left = "?";
    if (done_ == total_) {
        left = "0s";
    } else if (rate > 0) {
        left = duration((total_ - done_) / rate);
    }
    char text[200];
    std::snprintf(text, sizeof text, "batch: %zu/%zu photographs, %zu failed, %.2f/s, %s left", done_, total_,
                  failed_, rate, left.c_str());
    std::string shown = text;
    if (alreadyDone_ > 0) shown += " (" + std::to_string(alreadyDone_) + " done before)";
    return shown;
}

void Progress::show() {
    lastShown_ = Clock::now();
    if (live_) {
        // Padded so that a shorter line covers the longer one before it.
        std::fprintf(stderr, "\r%-78s", line().c_str());
    } else {
        std::fprintf(stderr, "%s\n", line().c_str());
    }
    std::fflush(stderr);
}

void Progress::finishedOne(bool failed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (failed) ++failed_;
    // Only a terminal is redrawn from here; a log gets its lines from the thread alone until stop.
    if (live_ && Clock::now() - lastShown_ >= terminalInterval) show();
}

void Progress::tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (live_) show();
    const Clock::duration interval = live_ ? Clock::duration(terminalInterval) : Clock::duration(logInterval);
    while (!stopping_) {
        // Waiting releases the mutex, so finishedOne can go on counting. A true result means stop
        // was called, and stop prints the last line itself.
        if (wake_.wait_for(lock, interval, [this] { return stopping_; })) break;
        show();
    }
}

void Progress::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Makes a second call do nothing, as when the destructor follows an explicit stop; joining
        // the thread twice would throw.
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    // The mutex must be free here, since tick needs it to wake from its wait and return.
    ticker_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    show();
    if (live_) std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace inspect
