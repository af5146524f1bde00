#include "failure_log.h"

#include "image_file_write.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace quenlar {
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

#if defined(_WIN32)

using LogFile = HANDLE;
const LogFile noLog = INVALID_HANDLE_VALUE;
constexpr const char* lineEnd = "\r\n";

LogFile openLog(bool& readable) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Write access (not only append access) is needed to cut a fragment off.
    LogFile log = CreateFileA(failureLogPath, GENERIC_READ | GENERIC_WRITE, share, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    readable = log != INVALID_HANDLE_VALUE;
    if (!readable) {
        log = CreateFileA(failureLogPath, GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return log;
}

// The lock covers one byte far past any content the log can reach, so that
// readers of the log are never blocked by it.
OVERLAPPED lockByte() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return at;
}

bool tryLock(LogFile log, bool& unsupported) {
    OVERLAPPED at = lockByte();
    if (LockFileEx(log, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return true;
    }
    const DWORD error = GetLastError();
    unsupported = error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
    return false;
}

void unlockLog(LogFile log) {
    OVERLAPPED at = lockByte();
    UnlockFileEx(log, 0, 1, 0, &at);
}

void pauseFor(long microseconds) { Sleep(static_cast<DWORD>((microseconds + 999) / 1000)); }

bool sizeOf(LogFile log, std::uint64_t& size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(log, &value)) return false;
    size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

bool lastByteIsLineEnd(LogFile log, std::uint64_t size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size - 1) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = 0;
    DWORD read = 0;
    return !ReadFile(log, &last, 1, &read, &at) || read != 1 || last == '\n';
}

// Bytes written at the end of the file before the first failure.
std::size_t appendBytes(LogFile log, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFFu;  // both halves all ones: write at the end of the file
        atEnd.OffsetHigh = 0xFFFFFFFFu;
        DWORD written = 0;
        if (!WriteFile(log, data + done, static_cast<DWORD>(size - done), &written, &atEnd) ||
            written == 0) {
            break;
        }
        done += written;
    }
    return done;
}

void truncateTo(LogFile log, std::uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(log, at, nullptr, FILE_BEGIN)) SetEndOfFile(log);
}

void closeLog(LogFile log) { CloseHandle(log); }

#else

using LogFile = int;
constexpr LogFile noLog = -1;
constexpr const char* lineEnd = "\n";

LogFile openLog(bool& readable) {
    constexpr int flags = O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC;
    LogFile log = ::open(failureLogPath, O_RDWR | flags, 0666);
    readable = log >= 0;
    if (!readable) log = ::open(failureLogPath, O_WRONLY | flags, 0666);
    return log;
}

// An open-file-description lock on the whole file: it belongs to this call's
// descriptor alone, so it keeps out other threads of the process as well as
// other processes.
bool tryLock(LogFile log, bool& unsupported) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(log, F_OFD_SETLK, &whole) == 0) return true;
    unsupported = errno != EAGAIN && errno != EACCES && errno != EINTR;
    return false;
}

void unlockLog(LogFile) {}  // released when the descriptor is closed

void pauseFor(long microseconds) {
    const timespec pause{0, microseconds * 1000};
    ::nanosleep(&pause, nullptr);
}

bool sizeOf(LogFile log, std::uint64_t& size) {
    struct stat status;
    if (::fstat(log, &status) != 0) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool lastByteIsLineEnd(LogFile log, std::uint64_t size) {
    char last = 0;
    return ::pread(log, &last, 1, static_cast<off_t>(size - 1)) != 1 || last == '\n';
}

// Bytes written at the end of the file (O_APPEND) before the first failure.
std::size_t appendBytes(LogFile log, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(log, data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    return done;
}

void truncateTo(LogFile log, std::uint64_t size) {
    static_cast<void>(::ftruncate(log, static_cast<off_t>(size)));
}

void closeLog(LogFile log) { ::close(log); }

#endif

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
    const std::size_t skip =
        readable && start > 0 && !lastByteIsLineEnd(log, start) ? 0 : std::strlen(lineEnd);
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
        case LogLock::unsupported:
            appendUnlocked(log, text);
            break;
        case LogLock::busy:
            break;  // left out rather than written without the lock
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
        writeImageFile(framePath, smoothedGreyFrame);
    } catch (...) {
        // An empty or unknown frame path, or an empty frame: nothing to save.
    }
}

}  // namespace quenlar
