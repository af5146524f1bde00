// failure_log_system.h on POSIX systems.
#include "failure_log_system.h"

#include "failure_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace quenlar::failure_log_system {

namespace {

int descriptor(LogFile log) { return static_cast<int>(log); }

}  // namespace

const char* const lineEnd = "\n";

LogFile openLog(bool& readable) {
    constexpr int flags = O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC;
    int log = ::open(failureLogPath, O_RDWR | flags, 0666);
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
    if (::fcntl(descriptor(log), F_OFD_SETLK, &whole) == 0) return true;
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
    if (::fstat(descriptor(log), &status) != 0) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool lastByteIsLineEnd(LogFile log, std::uint64_t size) {
    char last = 0;
    return ::pread(descriptor(log), &last, 1, static_cast<off_t>(size - 1)) != 1 || last == '\n';
}

// Bytes written at the end of the file (O_APPEND) before the first failure.
std::size_t appendBytes(LogFile log, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor(log), data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    return done;
}

void truncateTo(LogFile log, std::uint64_t size) {
    [[maybe_unused]] const int truncated = ::ftruncate(descriptor(log), static_cast<off_t>(size));
}

void closeLog(LogFile log) { ::close(descriptor(log)); }

}  // namespace quenlar::failure_log_system
