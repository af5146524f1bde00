/*
 * Repeats a single system lock attempt until it succeeds, is refused or a deadline passes, and
 * words the outcome on stderr for a subcommand. The lock file's text makes a round trip: an
 * exclusive taker writes lockText into it, and a run that gives up reads it back through
 * holderFromLockText to name the holder. takeSummaryLock first tries without waiting, so that its
 * notice is printed before the wait begins.
 */
#include "run_lock.h"

#include "json.h"
#include "number_from_text.h"
#include "usage_error.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace inspect {

LockOutcome RunLock::take(const std::string& path, LockKind kind, bool create, double waitSeconds, std::string& holder,
                          std::string& problem) {
    // One object holds one lock: without this, the handle of an earlier take would be overwritten
    // below and stay open.
    release();
    using Clock = std::chrono::steady_clock;
    const auto waitUntil =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(waitSeconds));
    for (;;) {
        std::intptr_t handle = -1;
        const LockOutcome outcome = lock_system::tryLock(path, kind, create, handle, problem);
        if (outcome == LockOutcome::taken) {
            handle_ = handle;
            exclusive_ = kind == LockKind::exclusive;
            path_ = path;
            // A missing file with `create` false comes back as taken with the handle still -1,
            // which leaves nothing to write into.
            if (exclusive_ && handle_ != -1) {
                lock_system::writeText(handle_, lockText(lock_system::processId(), lock_system::hostName()));
            }
            return outcome;
        }
        if (outcome != LockOutcome::held) return outcome;
        // Tested after the attempt, so a wait of 0 still makes one try.
        if (Clock::now() >= waitUntil) {
            holder = holderFromLockText(lock_system::readText(path));
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void RunLock::release() {
    if (handle_ == -1) return;
    lock_system::unlock(handle_, path_, exclusive_);
    handle_ = -1;
}

bool takeSummaryLock(RunLock& lock, const char* command, const std::string& path, LockKind kind, bool create,
                     double waitSeconds) {
    const std::string suffix = ".lock";
    const std::string summary =
        path.size() > suffix.size() ? path.substr(0, path.size() - suffix.size()) + ".csv" : path;
    std::string holder, problem;
    LockOutcome outcome = lock.take(path, kind, create, 0, holder, problem);
    // Reads `holder` by reference at each call, so the last message names whoever the second take
    // found.
    const auto by = [&] { return holder.empty() ? std::string() : " (" + holder + ")"; };
    if (outcome == LockOutcome::held && waitSeconds > 0) {
        std::fprintf(stderr, "%s: %s: another run%s is writing %s; waiting up to %ss for it to end\n", programName,
                     command, by().c_str(), summary.c_str(), formatReal(waitSeconds).c_str());
        outcome = lock.take(path, kind, create, waitSeconds, holder, problem);
    }
    switch (outcome) {
        case LockOutcome::taken: return true;
        case LockOutcome::held:
            std::fprintf(stderr, "%s: %s: another run%s is writing %s (it holds %s); nothing was done\n", programName,
                         command, by().c_str(), summary.c_str(), path.c_str());
            return false;
        case LockOutcome::notSupported:
            std::fprintf(stderr,
                         "%s: %s: warning: %s; going on without the lock: a second run of this summary at the same "
                         "time would not be stopped\n",
                         programName, command, problem.c_str());
            return true;
    }
    return true;
}

void requireLockWait(double seconds) {
    constexpr double week = 7 * 24 * 3600;
    // The negated comparison also refuses NaN, for which every comparison is false; the week
    // itself, 604800 seconds, is accepted.
    if (!(seconds >= 0) || seconds > week) {
        throw UsageError("--wait-lock: expected seconds from 0 to " + formatReal(week) + ", got " +
                         formatReal(seconds));
    }
}

std::string lockText(std::uint64_t processId, const std::string& host) {
    return std::to_string(processId) + ' ' + host + '\n';
}

std::string holderFromLockText(const std::string& text) {
    const std::size_t space = text.find(' ');
    // The newline comes last in the text, so a line cut short is not taken for a holder.
    if (space == std::string::npos || text.empty() || text.back() != '\n') return std::string();
    std::uint64_t id = 0;
    if (!numberFromText(text.substr(0, space), id) || id == 0) return std::string();
    // The 2 stands for the space and the newline: "1234 node7\n" has 11 characters with the space
    // at 4, which leaves 5 for the host.
    std::string host = text.substr(space + 1, text.size() - space - 2);
    for (char& c : host) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';  // a name is printed as it stands
    }
    return "process " + std::to_string(id) + (host.empty() ? std::string() : " on host " + host);
}

}  // namespace inspect
