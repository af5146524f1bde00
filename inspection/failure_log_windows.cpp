// failure_log_system.h on Windows.
#include "failure_log_system.h"

#include "failure_log.h"

#include <windows.h>

namespace quenlar::failure_log_system {

namespace {

HANDLE handle(LogFile log) { return reinterpret_cast<HANDLE>(log); }

// The lock covers one byte far past any content the log can reach, so that
// readers of the log are never blocked by it.
OVERLAPPED lockByte() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    return at;
}

}  // namespace

const char* const lineEnd = "\r\n";

LogFile openLog(bool& readable) {
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Write access (not only append access) is needed to cut a fragment off.
    HANDLE log = CreateFileA(failureLogPath, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    readable = log != INVALID_HANDLE_VALUE;
    if (!readable) {
        log = CreateFileA(failureLogPath, GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return reinterpret_cast<LogFile>(log);
}

bool tryLock(LogFile log, bool& unsupported) {
    OVERLAPPED at = lockByte();
    if (LockFileEx(handle(log), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return true;
    }
    const DWORD error = GetLastError();
    unsupported = error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
    return false;
}

void unlockLog(LogFile log) {
    OVERLAPPED at = lockByte();
    UnlockFileEx(handle(log), 0, 1, 0, &at);
}

void pauseFor(long microseconds) { Sleep(static_cast<DWORD>((microseconds + 999) / 1000)); }

bool sizeOf(LogFile log, std::uint64_t& size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(handle(log), &value)) return false;
    size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

bool lastByteIsLineEnd(LogFile log, std::uint64_t size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size - 1) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = 0;
    DWORD read = 0;
    return !ReadFile(handle(log), &last, 1, &read, &at) || read != 1 || last == '\n';
}

// Bytes written at the end of the file before the first failure.
std::size_t appendBytes(LogFile log, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFFu;  // both halves all ones: write at the end of the file
        atEnd.OffsetHigh = 0xFFFFFFFFu;
        DWORD written = 0;
        if (!WriteFile(handle(log), data + done, static_cast<DWORD>(size - done), &written, &atEnd) || written == 0) {
            break;
        }
        done += written;
    }
    return done;
}

void truncateTo(LogFile log, std::uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(handle(log), at, nullptr, FILE_BEGIN)) SetEndOfFile(handle(log));
}

void closeLog(LogFile log) { CloseHandle(handle(log)); }

}  // namespace quenlar::failure_log_system
