/*
 * Shows on stderr how far a batch has come: one line redrawn in place on a terminal, a new line at
 * intervals in a log. The batch reports each start and end, and a ticker thread redraws between
 * them; both sides take mutex_, which guards the counts, the running photographs and the text last
 * shown. Each drawing takes a ProgressState snapshot under that lock, and secondsLeft and
 * progressLine work from the snapshot alone, so they need no lock or terminal. stop, which the
 * destructor calls too, ends the thread before the final line.
 */
#include "progress.h"

#include "platform.h"
#include "text_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace inspect {

namespace {

// A terminal line is looked at this often and redrawn when its text changed;
// a photograph's end redraws it at most this often; a log gets a line this often.
constexpr std::chrono::milliseconds terminalInterval{250};
constexpr std::chrono::milliseconds finishInterval{100};
constexpr std::chrono::seconds logInterval{5};

// A photograph runs long from this many seconds on, and from this many times
// the mean of the finished ones.
constexpr double longSeconds = 10;
constexpr double longFactor = 3;

// The width of a terminal that does not say its own.
constexpr std::size_t assumedColumns = 80;

// Rounds to whole seconds before choosing the form, so 59.6 gives 1m00s and not 60s. 125 gives
// 2m05s, and 3725 gives 1h02m, its seconds dropped.
std::string duration(double seconds) {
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

// The running photographs that run long, the longest first.
std::vector<ProgressState::Running> runningLong(const ProgressState& state) {
    // Before any photograph has finished the mean is 0, and the 10 seconds alone decide. With a
    // mean of 5 seconds, a photograph runs long from 15 on.
    const double mean = state.finished > 0 ? state.finishedSeconds / state.finished : 0;
    std::vector<ProgressState::Running> slow;
    for (const auto& photo : state.running) {
        if (photo.seconds >= longSeconds && photo.seconds >= longFactor * mean) slow.push_back(photo);
    }
    std::stable_sort(slow.begin(), slow.end(), [](const auto& a, const auto& b) { return a.seconds > b.seconds; });
    return slow;
}

// One part of the line and how much it matters: the least are left out first.
struct Part {
    std::string text;
    int weight;
};

std::string joined(const std::vector<Part>& parts) {
    std::string line = "batch:";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? " " : ", ") + parts[i].text;
    return line;
}

}  // namespace

std::string photographCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " photograph" : " photographs");
}

// Gives -1 when nothing has finished in this run and there is no pace to go by. Example: 10
// photographs, 4 done in this run in 10 seconds together, 2 workers each 1 second into another.
// The mean is 12 / 6 = 2 seconds, the 4 waiting need 8 and the 2 running 1 each, so 10 seconds of
// work over 2 workers leave 5.
double secondsLeft(const ProgressState& state) {
    if (state.done >= state.total) return 0;
    if (state.finished == 0) return -1;
    double measured = state.finishedSeconds;
    // The time of running photographs counts too, so a slow one raises the estimate before it
    // ends.
    for (const auto& photo : state.running) measured += photo.seconds;
    const double perPhoto = measured / static_cast<double>(state.finished + state.running.size());
    // The min keeps this unsigned subtraction from wrapping round when more are running than are
    // left to do.
    const std::size_t waiting = state.total - state.done - std::min(state.running.size(), state.total - state.done);
    double work = static_cast<double>(waiting) * perPhoto;
    double longestRunning = 0;
    for (const auto& photo : state.running) {
        const double rest = std::max(perPhoto - photo.seconds, 0.0);
        work += rest;
        longestRunning = std::max(longestRunning, rest);
    }
    // Workers beyond the photographs left have nothing to do, so they do not shorten the estimate;
    // the lower bound of 1 keeps the division below from being by zero.
    const std::size_t workers = std::max<std::size_t>(1, std::min(state.workers, state.total - state.done));
    // However many workers share the work, the batch cannot end before the longest rest of a
    // running photograph.
    return std::max(work / static_cast<double>(workers), longestRunning);
}

// A width of 0 means no limit, as for a log. Otherwise parts are dropped by weight, not by place:
// first "done before" (3), then the elapsed time (5), the long-running photograph (6), the time
// left (7) and the failures (8). The count, at 9, stays to the end.
std::string progressLine(const ProgressState& state, std::size_t width) {
    std::vector<Part> parts;
    parts.push_back({std::to_string(state.done) + "/" + photographCount(state.total), 9});
    parts.push_back({std::to_string(state.failed) + " failed", 8});
    parts.push_back({duration(state.elapsed) + " elapsed", 5});
    const double left = secondsLeft(state);
    if (left >= 0) parts.push_back({duration(left) + " left", 7});
    if (state.doneBefore > 0) parts.push_back({std::to_string(state.doneBefore) + " done before", 3});
    const std::vector<ProgressState::Running> slow = runningLong(state);
    if (!slow.empty()) {
        // The longest-running by its file name, room made for it in the middle.
        const std::string more = slow.size() > 1 ? " and " + std::to_string(slow.size() - 1) + " more" : "";
        const std::string name = std::filesystem::path(slow.front().name).filename().string();
        const std::string prefix = "running long: ";
        const std::string time = " " + duration(slow.front().seconds);
        std::string text = prefix + name + time + more;
        if (width > 0) {
            std::vector<Part> others = parts;
            // The 2 is the comma and space that joined puts before this part.
            const std::size_t used = characterCount(joined(others)) + 2 + prefix.size() + time.size() + more.size();
            const std::size_t room = width > used ? width - used : 0;
            // The name is given at least 8 characters even when there is less room; the loop below
            // then makes the line fit by dropping parts.
            text = prefix + shortenedInMiddle(name, std::max<std::size_t>(room, 8)) + time + more;
        }
        parts.push_back({text, 6});
    }
    std::string line = joined(parts);
    while (width > 0 && characterCount(line) > width && parts.size() > 1) {
        const auto least = std::min_element(parts.begin(), parts.end(),
                                            [](const Part& a, const Part& b) { return a.weight < b.weight; });
        parts.erase(least);
        line = joined(parts);
    }
    // Only the count is left by now, so the text itself has to be cut.
    if (width > 0 && characterCount(line) > width) line = shortenedInMiddle(line, width);
    return line;
}

Progress::Progress(std::size_t total, std::size_t alreadyDone, std::size_t alreadyFailed, std::size_t workers)
    : total_(total),
      alreadyDone_(alreadyDone),
      workers_(workers),
      done_(alreadyDone),
      failed_(alreadyFailed),
      live_(platform::stderrIsTerminal()),
      start_(Clock::now()),
      lastShown_(Clock::now()) {
    // Started in the body, when all members are initialized, because tick uses them at once.
    ticker_ = std::thread([this] { tick(); });
}

Progress::~Progress() { stop(); }

double Progress::seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

// Takes no lock itself: show calls it with mutex_ already held, and locking again would deadlock.
ProgressState Progress::state() const {
    ProgressState state;
    state.total = total_;
    state.done = done_;
    state.doneBefore = alreadyDone_;
    state.failed = failed_;
    state.workers = workers_;
    state.elapsed = seconds();
    state.finishedSeconds = finishedSeconds_;
    // Photographs of an earlier run are left out, since finishedSeconds_ holds no time for them
    // and they would pull the mean down.
    state.finished = done_ - alreadyDone_;
    const Clock::time_point now = Clock::now();
    for (const auto& [task, photo] : running_) {
        state.running.push_back({photo.first, std::chrono::duration<double>(now - photo.second).count()});
    }
    return state;
}

// The caller holds mutex_. `always` matters on a terminal only, where it redraws an unchanged
// line; in a log every call prints.
void Progress::show(bool always) {
    if (!live_) {
        lastShown_ = Clock::now();
        std::fprintf(stderr, "%s\n", progressLine(state(), 0).c_str());
        std::fflush(stderr);
        return;
    }
    // One column short of the terminal's width: a line that fills it would
    // leave the cursor past its end, and the next carriage return on the line below.
    const unsigned columns = platform::stderrColumns();
    // A reported width of 0 or 1 is taken as unknown, which gives 79 columns to write in.
    const std::size_t width = (columns > 1 ? columns : assumedColumns) - 1;
    const std::string line = progressLine(state(), width);
    if (!always && line == shown_) return;
    lastShown_ = Clock::now();
    // Spaces over what is left of a longer line before it, within the width.
    const std::size_t length = characterCount(line), before = characterCount(shown_);
    // After a line of 60 characters, one of 50 gets 10 spaces. The limit to `width` matters when
    // the terminal has become narrower since.
    const std::size_t cover = before > length ? std::min(before, width) - length : 0;
    std::fprintf(stderr, "\r%s%s", line.c_str(), std::string(cover, ' ').c_str());
    // Written again so that the cursor stands right after the text, not after the spaces.
    if (cover > 0) std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    shown_ = line;
}

void Progress::started(std::size_t task, const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex_);
    running_[task] = {name, Clock::now()};
}

void Progress::finishedOne(std::size_t task, bool failed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (failed) ++failed_;
    const auto photo = running_.find(task);
    // A task never reported as started still counts as done, but adds no time.
    if (photo != running_.end()) {
        finishedSeconds_ += std::chrono::duration<double>(Clock::now() - photo->second.second).count();
        running_.erase(photo);
    }
    // A log is left to the ticker, so many quick photographs do not fill it with lines.
    if (live_ && Clock::now() - lastShown_ >= finishInterval) show(false);
}

void Progress::say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (live_ && !shown_.empty()) {
        // The progress line cleared, the line said in its place, the progress below.
        std::fprintf(stderr, "\r%s\r%s\n", std::string(characterCount(shown_), ' ').c_str(), line.c_str());
        // The cursor is now on a fresh line, so show must not find an older text there to cover.
        shown_.clear();
        show(true);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

void Progress::tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (live_) show(true);
    const Clock::duration interval = live_ ? Clock::duration(terminalInterval) : Clock::duration(logInterval);
    while (!stopping_) {
        // Waiting lets go of mutex_, so the batch can report meanwhile. The result is true only
        // when stopping_ is set; a wait that runs out gives false and leads to the next drawing.
        if (wake_.wait_for(lock, interval, [this] { return stopping_; })) break;
        show(false);
    }
}

void Progress::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A second call, such as the destructor's after an explicit stop, ends here, as the thread
        // can be joined only once.
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    // The lock must be free here, since tick needs it to wake and leave its loop. After the join
    // nothing can be drawn by the ticker behind the final line.
    ticker_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    show(true);
    if (live_) std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace inspect
