// run_signals.h on POSIX systems: handlers that only note the signal and
// write a byte to a pipe the batch's wait watches; the batch does the work.
#include "run_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace inspect::run_signals {

namespace {

const int interrupting[] = {SIGINT, SIGTERM, SIGHUP};
const int others[] = {SIGCONT, SIGCHLD};

std::atomic<int> interruption{0};
std::atomic<int> stopSignal{0};
std::atomic<bool> continued{false};
int wakePipe[2] = {-1, -1};

struct sigaction previous[NSIG];
bool installed[NSIG];

std::chrono::nanoseconds monotonic() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::chrono::nanoseconds lastAwake{0};   // when news() was last called, or the batch stopped itself
std::chrono::nanoseconds stoodStill{0};  // in all

void wake() {
    if (wakePipe[1] < 0) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &byte, 1);  // a full pipe wakes already
}

void noted(int signal) {
    const int saved = errno;
    if (signal == SIGCONT) {
        continued = true;
    } else if (signal == SIGTSTP) {
        stopSignal = signal;
    } else if (signal != SIGCHLD) {
        int none = 0;
        interruption.compare_exchange_strong(none, signal);
    }
    wake();
    errno = saved;
}

void install(int signal, bool unlessIgnored) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0) return;
    if (unlessIgnored && now.sa_handler == SIG_IGN) return;
    struct sigaction ours {};
    ours.sa_handler = noted;
    sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART | (signal == SIGCHLD ? SA_NOCLDSTOP : 0);
    if (::sigaction(signal, &ours, &previous[signal]) == 0) installed[signal] = true;
}

void setDefault(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
}

void unblock(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Leaves out of the running time the time since the batch was last seen
// awake, when it was continued since: stopped somewhere after that moment,
// all of it counts as stood still, which errs on the side of the photographs
// in flight. Every call marks the batch awake.
//
// The continue's handler may run on another of the batch's threads after this
// thread has already looked at the clock again, so a gap far longer than the
// batch ever leaves between two looks while deadlines run counts as stood
// still too, whether or not the continue has been seen yet.
bool continuedSeen = false;
constexpr std::chrono::nanoseconds unseenStop = 10 * awakeInterval;

void account() {
    const bool wasContinued = continued.exchange(false);
    const std::chrono::nanoseconds now = monotonic();
    if (wasContinued || now - lastAwake > unseenStop) stoodStill += now - lastAwake;
    if (wasContinued) continuedSeen = true;
    lastAwake = now;
}

}  // namespace

Watch::Watch() {
    interruption = 0;
    stopSignal = 0;
    continued = false;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
    lastAwake = monotonic();
    for (const int signal : interrupting) install(signal, true);
    install(SIGTSTP, true);
    for (const int signal : others) install(signal, false);
}

Watch::~Watch() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (installed[signal]) ::sigaction(signal, &previous[signal], nullptr);
        installed[signal] = false;
    }
    for (int& end : wakePipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

News news() {
    if (wakePipe[0] >= 0) {
        char bytes[64];
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
    }
    account();
    News arrived;
    arrived.continued = continuedSeen;
    continuedSeen = false;
    arrived.interruption = interruption.load();
    arrived.stopAsked = stopSignal.load() != 0;
    return arrived;
}

void stopHere() {
    const int signal = stopSignal.exchange(0);
    if (signal == 0) return;
    lastAwake = monotonic();
    // Stopped by the signal's own default action, so that the shell sees the
    // job stopped by it; our handler is back once we are continued.
    setDefault(signal);
    ::raise(signal);
    unblock(signal);
    install(signal, false);
}

std::chrono::nanoseconds runningTime() {
    account();
    return lastAwake - stoodStill;
}

void endAs(int signal) {
    setDefault(signal);
    unblock(signal);
    ::raise(signal);
    std::_Exit(128 + signal);  // not reached for the signals watched here
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

bool arrived() { return interruption.load() != 0 || stopSignal.load() != 0 || continued.load(); }

int wakeDescriptor() { return wakePipe[0]; }

}  // namespace inspect::run_signals
