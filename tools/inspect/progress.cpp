/*
 * Counts finished photographs and prints rate and time left on stderr after each one. The count,
 * the calculation and the printing share one lock, so lines from several threads neither mix nor
 * go backwards.
 */
#include "progress.h"

#include "platform.h"

#include <cmath>
#include <cstdio>

namespace inspect {

Progress::Progress(std::size_t total)
    : total_(total), live_(platform::stderrIsTerminal()), start_(Clock::now()) {}

void Progress::finishedOne() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? done_ / seconds : 0;
    char line[160];
    std::snprintf(line, sizeof line, "batch: %zu/%zu photographs, %.2f/s, %s left", done_, total_, rate,
                  timeLeft(rate).c_str());
    if (live_) {
        // Padding to 70 columns wipes what a longer earlier line left behind.
        std::fprintf(stderr, "\r%-70s", line);
        if (done_ == total_) std::fputc('\n', stderr);
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
    std::fflush(stderr);
}

// Reads done_ without locking, so the caller must hold mutex_. With 45 left at 0.5 per second it
// gives 90 seconds, printed as "1m30s".
std::string Progress::timeLeft(double rate) const {
    if (done_ == total_) return "0s";
    if (rate <= 0) return "?";
    const long seconds = std::lround((total_ - done_) / rate);
    char text[32];
    if (seconds >= 60) {
        std::snprintf(text, sizeof text, "%ldm%02lds", seconds / 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lds", seconds);
    }
    return text;
}

}  // namespace inspect
