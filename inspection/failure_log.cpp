#include "failure_log.h"

#include "failure_log_system.h"
#include "image_write.h"

#include <cstdint>
#include <cstring>

namespace quenlar {

using namespace failure_log_system;

namespace {

// A line of the log is whole or absent. Every appender holds an exclusive lock
// on the log while it writes its line and, when the write stops short (full
// disk, quota, I/O error), cuts the file back to where the line began, so no
// other line can land after a fragment before it is removed. A log that does
// not end in a line end (a fragment that could not be removed, an appender
// killed mid-line) gets one before the next line, which therefore never runs
// into it.

enum class LogLock { held, unsupported, busy };

// The longest wait for another appender's lock; a line is left out rather than
// a host thread held up behind a process that stopped while holding it.
constexpr long lockWaitMicroseconds = 5'000'000;

LogLock lockLog(LogFile log) {
    long waited = 0;
    long pause = 50;
    for (;;) {
        bool unsupported = false;
        if (tryLock(log, unsupported)) return LogLock::held;
        if (unsupported) return LogLock::unsupported;
        if (waited >= lockWaitMicroseconds) return LogLock::busy;
        pauseFor(pause);
        waited += pause;
        pause = pause < 10'000 ? pause * 2 : pause;
    }
}

// `text` is a line end, then the line with its line end; the leading line end is
// written only after a log that does not end in one.
void appendLocked(LogFile log, bool readable, const std::string& text) {
    std::uint64_t start = 0;
    if (!sizeOf(log, start)) return;
    const std::size_t skip = readable && start > 0 && !lastByteIsLineEnd(log, start) ? 0 : std::strlen(lineEnd);
    const std::size_t size = text.size() - skip;
    if (appendBytes(log, text.data() + skip, size) != size) truncateTo(log, start);
}

// Where the file system has no locks: the line in one write, and a piece of it
// cut off only while nothing has been appended after it.
void appendUnlocked(LogFile log, const std::string& text) {
    const std::size_t skip = std::strlen(lineEnd);
    const std::size_t size = text.size() - skip;
    std::uint64_t before = 0;
    const bool sized = sizeOf(log, before);
    const std::size_t written = appendBytes(log, text.data() + skip, size);
    std::uint64_t after = 0;
    if (written != size && sized && sizeOf(log, after) && after == before + written) {
        truncateTo(log, before);
    }
}

}  // namespace

void appendFailureLog(const std::string& framePath) {
    const std::string text = lineEnd + framePath + lineEnd;  // built before the log is open
    bool readable = false;
    const LogFile log = openLog(readable);
    if (log == noLog) return;
    switch (lockLog(log)) {
        case LogLock::held:
            appendLocked(log, readable, text);
            unlockLog(log);
            break;
        case LogLock::unsupported: appendUnlocked(log, text); break;
        case LogLock::busy: break;  // left out rather than written without the lock
    }
    closeLog(log);
}

void answerFailure(const std::string& framePath, const cv::Mat& smoothedGreyFrame) noexcept {
    try {
        appendFailureLog(framePath);
    } catch (...) {
        // Building the line can only fail for want of memory; the save still follows.
    }
    try {
        tryWriteImage(framePath, smoothedGreyFrame);
    } catch (...) {
        // An empty or unknown frame path, or an empty frame: nothing to save.
    }
}

}  // namespace quenlar
