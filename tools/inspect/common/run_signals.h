// What reaches a batch from outside while its workers run, and the clock its
// time limits count on. Workers run in process groups of their own, so the
// terminal's signals reach the batch alone; it passes them on:
//  - SIGINT, SIGTERM, SIGHUP (Ctrl-C, Ctrl-Break or the console closed on
//    Windows) interrupt the batch: it ends its workers, keeps what is finished
//    and ends as that signal would have ended it;
//  - SIGTSTP (Ctrl-Z) stops its workers and then the batch itself; SIGCONT
//    continues them (SIGTTIN and SIGTTOU stop the batch alone: a handler
//    would have the read or write that raised them raise them again);
//  - the time the batch stood still, whether it stopped itself or was stopped
//    by SIGSTOP (which it cannot catch), is left out of runningTime(); so is a
//    suspended machine's (the monotonic clock on Linux, the unbiased interrupt
//    time on Windows).
// One implementation per system, run_signals_posix.cpp and
// run_signals_windows.cpp, of which the build takes one.
#pragma once

#include <chrono>

namespace inspect::run_signals {

// The handlers, for as long as it lives (one at a time). A signal that was
// ignored when it began (nohup's SIGHUP, a background job's SIGINT) stays
// ignored.
class Watch {
public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

// What arrived since the last call. Each call also marks the batch awake: a
// continue after a stop leaves out of runningTime() the time since the call
// before it, so a caller that watches deadlines calls it at least every
// awakeInterval.
struct News {
    int interruption = 0;    // the signal that interrupts the batch, 0 when none
    bool stopAsked = false;  // stop the workers, then stopHere()
    bool continued = false;  // the batch was stopped and goes on: continue the workers
};
News news();

inline constexpr std::chrono::milliseconds awakeInterval{100};

// Stops this process as the stop signal asked for would have; returns once it
// is continued.
void stopHere();

// The time the batch has been running, stops left out; only differences mean
// something.
std::chrono::nanoseconds runningTime();

// Ends this process as `signal` ends it by default, after its handler here
// did its work: the default action restored and the signal raised again, so
// that the shell and schedulers see it (exit status 1 on Windows).
[[noreturn]] void endAs(int signal);

// The name of a signal news() gave ("SIGINT"; "Ctrl-C" and so on on Windows).
const char* signalName(int signal);

// True when news() has something to give; a wait that cannot watch
// wakeDescriptor() asks it.
bool arrived();

// The descriptor that is readable once a signal arrived (POSIX; -1 without a
// Watch or on Windows); process::waitForAny watches it.
int wakeDescriptor();

}  // namespace inspect::run_signals
