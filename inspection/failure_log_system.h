// The calls appending to the failure log (failure_log.h) makes of the system,
// where POSIX systems and Windows differ: failure_log_posix.cpp and
// failure_log_windows.cpp, of which the build takes one. failure_log.cpp makes
// the whole-or-absent line of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlar::failure_log_system {

// The open log: a descriptor on POSIX systems, a HANDLE on Windows.
using LogFile = std::intptr_t;
// No log: -1 on POSIX systems, INVALID_HANDLE_VALUE (all bits set) on Windows.
constexpr LogFile noLog = -1;

// "\r\n" on Windows, "\n" elsewhere.
extern const char* const lineEnd;

// Opens failureLogPath for appending, creating it when missing; `readable` tells
// whether it could also be opened for reading (to look at its last byte).
LogFile openLog(bool& readable);

// Takes the exclusive lock every appender holds for its line, without waiting.
// False when another holds it, or with `unsupported` set when the file system
// has no such locks.
bool tryLock(LogFile log, bool& unsupported);
void unlockLog(LogFile log);
void pauseFor(long microseconds);

bool sizeOf(LogFile log, std::uint64_t& size);
// True also when the byte cannot be read.
bool lastByteIsLineEnd(LogFile log, std::uint64_t size);
// Bytes written at the end of the file before the first failure.
std::size_t appendBytes(LogFile log, const char* data, std::size_t size);
void truncateTo(LogFile log, std::uint64_t size);
void closeLog(LogFile log);

}  // namespace quenlar::failure_log_system
