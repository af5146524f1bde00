// run_signals.h on Windows: a console-control handler for the interruptions
// (Ctrl-C, Ctrl-Break, the console closed); Windows has no job-control stop.
// The running time is the unbiased interrupt time, which leaves out the time
// the machine sleeps or hibernates; a process suspended by a debugger or a
// tool that suspends its threads is not seen, and that time counts.
#include "run_signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace inspect::run_signals {

namespace {

std::atomic<int> interruption{0};

BOOL WINAPI noted(DWORD event) {
    int signal = 0;
    switch (event) {
        case CTRL_C_EVENT: signal = SIGINT; break;
        case CTRL_BREAK_EVENT: signal = SIGBREAK; break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: signal = SIGTERM; break;
        default: return FALSE;
    }
    int none = 0;
    interruption.compare_exchange_strong(none, signal);
    if (signal == SIGTERM) {
        // The system ends the process once this returns: leave the batch the
        // moment it takes to end its workers and say what it kept.
        Sleep(4000);
    }
    return TRUE;
}

}  // namespace

Watch::Watch() {
    interruption = 0;
    SetConsoleCtrlHandler(noted, TRUE);
}

Watch::~Watch() { SetConsoleCtrlHandler(noted, FALSE); }

News news() {
    News arrived;
    arrived.interruption = interruption.load();
    return arrived;
}

void stopHere() {}

std::chrono::nanoseconds runningTime() {
    ULONGLONG units = 0;  // of 100 ns
    QueryUnbiasedInterruptTime(&units);
    return std::chrono::nanoseconds(static_cast<long long>(units) * 100);
}

void endAs(int) {
    std::fflush(nullptr);
    std::_Exit(1);
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT: return "Ctrl-C";
        case SIGBREAK: return "Ctrl-Break";
        case SIGTERM: return "the console's closing";
        default: return "a console event";
    }
}

bool arrived() { return interruption.load() != 0; }

int wakeDescriptor() { return -1; }

}  // namespace inspect::run_signals
