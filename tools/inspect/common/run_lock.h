// A lock on a file that one run of a batch (or one merge) holds while it works,
// so that a second run of the same summary, on this machine or another that
// shares the folder, finds it taken and leaves everything as it is. The system
// frees it when the holder ends in any way, kill -9 included. One
// implementation per system, run_lock_posix.cpp (flock) and run_lock_windows.cpp
// (LockFileEx), of which the build takes one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace inspect {

// How a lock is held: alone (a run that writes the summary), or beside other
// readers of it (merge, which only reads the shard's summary).
enum class LockKind { exclusive, shared };

enum class LockOutcome {
    taken,         // held until release() or the process's end
    held,          // another run holds it (`holder` says who, where known)
    notSupported,  // the file system takes no locks (`problem` says how it refused)
};

class RunLock {
public:
    RunLock() = default;
    ~RunLock() { release(); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock on the file at `path`, made when missing (the folder must
    // exist) unless `create` is false, where a missing file is taken as a lock
    // no one holds (`taken`, holding nothing). An exclusive holder writes its
    // process id and host into the file, for the message of the next run that
    // finds it held, and removes the file when it releases the lock. The
    // descriptor is not inherited by the processes this one starts. Tries again
    // every tenth of a second for up to `waitSeconds` while another run holds
    // it. `problem` is set on notSupported, and on a file that cannot be opened
    // (then also notSupported).
    LockOutcome take(const std::string& path, LockKind kind, bool create, double waitSeconds, std::string& holder,
                     std::string& problem);

    // Frees the lock (an exclusive holder removes the file first); nothing when
    // none is held.
    void release();

    bool holding() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;
    bool exclusive_ = false;
    std::string path_;
};

// Takes the lock at `path` (SUMMARY's name with .lock for .csv) for the
// subcommand `command`, saying on stderr, one line each, that it waits for
// another run (when `waitSeconds` is not 0), that another run holds it at the
// end of the wait (false), or that the file system takes no locks (a warning;
// true, holding nothing).
bool takeSummaryLock(RunLock& lock, const char* command, const std::string& path, LockKind kind, bool create,
                     double waitSeconds);

// Checks a --wait-lock value: from 0 to a week (far past any wait worth a
// scheduler's slot); throws UsageError naming the option otherwise.
void requireLockWait(double seconds);

// What an exclusive holder writes into the lock file ("1234 node7\n"), and
// what the next run says of it ("process 1234 on host node7"; empty when the
// text is not such a line, as when the holder has not written it yet).
std::string lockText(std::uint64_t processId, const std::string& host);
std::string holderFromLockText(const std::string& text);

// One attempt at the lock, by the system's own calls.
namespace lock_system {
LockOutcome tryLock(const std::string& path, LockKind kind, bool create, std::intptr_t& handle, std::string& problem);
// Replaces the file's text; the lock file is small, a failed write harmless.
void writeText(std::intptr_t handle, const std::string& text);
std::string readText(const std::string& path);
// Frees the lock; `remove` removes the file first.
void unlock(std::intptr_t handle, const std::string& path, bool remove);
std::uint64_t processId();
std::string hostName();
}  // namespace lock_system

}  // namespace inspect
