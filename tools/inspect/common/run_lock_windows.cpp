// run_lock.h with LockFileEx on a handle that this process's children do not
// inherit. The file is opened to be removed when its last handle closes, which
// also happens when the holder is killed; a run that finds it about to go
// (delete pending) tries again, as the POSIX side does after a removal.
#include "run_lock.h"

#include "platform.h"

#include <windows.h>

#include <string>

namespace inspect::lock_system {

namespace {

const DWORD everyoneShares = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool deletePending(HANDLE file) {
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

}  // namespace

LockOutcome tryLock(const std::string& path, LockKind kind, bool create, std::intptr_t& handle, std::string& problem) {
    for (int attempt = 0;; ++attempt) {
        const bool exclusive = kind == LockKind::exclusive;
        HANDLE file = CreateFileA(path.c_str(), exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, everyoneShares,
                                  nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | (exclusive ? FILE_FLAG_DELETE_ON_CLOSE : 0), nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (!create && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
                return LockOutcome::taken;  // no one holds it
            }
            // A file whose last holder is letting go refuses new handles for a moment.
            if (error == ERROR_ACCESS_DENIED && attempt < 20) {
                Sleep(50);
                continue;
            }
            problem = "cannot open " + path + ": " + platform::systemErrorText(error);
            return LockOutcome::notSupported;
        }
        // Windows' locks keep others from the bytes they cover: the lock is on
        // one byte far past the end, so that the holder's line stays readable.
        OVERLAPPED lockedByte{};
        lockedByte.OffsetHigh = 0x7fffffff;
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        if (!LockFileEx(file, flags, 0, 1, 0, &lockedByte)) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockOutcome::held;
            problem = "cannot lock " + path + ": " + platform::systemErrorText(error);
            return LockOutcome::notSupported;
        }
        if (!deletePending(file)) {
            handle = reinterpret_cast<std::intptr_t>(file);
            return LockOutcome::taken;
        }
        CloseHandle(file);
        if (attempt >= 20) return LockOutcome::held;
        Sleep(50);
    }
}

void writeText(std::intptr_t handle, const std::string& text) {
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return;
    DWORD wrote = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

std::string readText(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, everyoneShares, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    char buffer[512];
    DWORD got = 0;
    const BOOL read = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return read && got > 0 ? std::string(buffer, got) : std::string();
}

void unlock(std::intptr_t handle, const std::string&, bool) {
    // Closing frees the lock and, for an exclusive holder, removes the file.
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::uint64_t processId() { return GetCurrentProcessId(); }

std::string hostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

}  // namespace inspect::lock_system
