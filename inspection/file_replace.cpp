#include "file_replace.h"

#include <algorithm>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace quenlar {
namespace {

// How the new contents reach the destination.
enum class Route { beside, inPlace };

// Outcome of creating a temporary file under a fresh name.
enum class Created { open, nameTaken, folderRefuses, failed };

#if defined(_WIN32)

using NativeFile = HANDLE;
const NativeFile noFile = INVALID_HANDLE_VALUE;

// Nothing is carried over on Windows: a destination the caller may not write
// (read-only attribute, access list) is written in place and fails there.
struct Kept {};

std::size_t nameStart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;  // "D:name"
    return start;
}

Route routeFor(const std::string& path, Kept&) {
    // Opened for writing, as the in-place write would open it; the reparse-point
    // flag keeps a link from being followed.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Route::beside : Route::inPlace;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool plainFile =
        GetFileType(probe) == FILE_TYPE_DISK && GetFileInformationByHandle(probe, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        info.nNumberOfLinks <= 1;
    CloseHandle(probe);
    return plainFile ? Route::beside : Route::inPlace;
}

Created createExclusive(const std::string& path, NativeFile& file) {
    file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) return Created::open;
    switch (GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return Created::nameTaken;
        case ERROR_ACCESS_DENIED:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_WRITE_PROTECT:
        case ERROR_NOT_SUPPORTED:
            return Created::folderRefuses;
        default:
            return Created::failed;
    }
}

void keepAttributes(NativeFile, const Kept&) {}

NativeFile openForFlush(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

NativeFile openInPlace(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool writeAll(NativeFile file, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool flushToDisk(NativeFile file) { return FlushFileBuffers(file) != 0; }
bool closeFile(NativeFile file) { return CloseHandle(file) != 0; }
void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

bool renameOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::uint64_t callSeed() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (std::uint64_t{GetCurrentProcessId()} << 32) ^ GetCurrentThreadId() ^
           static_cast<std::uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ull;
}

#else

using NativeFile = int;
constexpr NativeFile noFile = -1;

// What an in-place write would have kept of an existing destination.
struct Kept {
    bool exists = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

std::size_t nameStart(const std::string& path) {
    const std::size_t separator = path.rfind('/');
    return separator == std::string::npos ? 0 : separator + 1;
}

Route routeFor(const std::string& path, Kept& kept) {
    struct stat named;
    if (::lstat(path.c_str(), &named) != 0) {
        // Missing: a new file. Anything else (no search permission, a file where
        // a folder should be, a name too long) is for the in-place write to report.
        return errno == ENOENT ? Route::beside : Route::inPlace;
    }
    // A rename would replace a device, a FIFO or a link itself instead of writing
    // through it, and would detach a name from the others of a hard-linked file.
    if (!S_ISREG(named.st_mode) || named.st_nlink > 1) return Route::inPlace;
    // In a writable folder a rename succeeds even over a file the caller may not
    // write; such a file is left to the in-place write, which fails on it as it
    // always did, without touching it.
    const int probe =
        ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return Route::inPlace;
    struct stat opened;
    const bool plainFile =
        ::fstat(probe, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink <= 1;
    ::close(probe);
    if (!plainFile) return Route::inPlace;
    // Another user's file that the caller may write: a new file could not be
    // given to its owner (and a sticky folder would refuse the rename), so it is
    // written in place and stays theirs.
    if (::geteuid() != 0 && opened.st_uid != ::geteuid()) return Route::inPlace;
    kept.exists = true;
    kept.mode = opened.st_mode & 07777;
    kept.owner = opened.st_uid;
    kept.group = opened.st_gid;
    return Route::beside;
}

Created createExclusive(const std::string& path, NativeFile& file) {
    // Mode 0666, so that the umask applies as it does to any new file.
    file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                  0666);
    if (file >= 0) return Created::open;
    switch (errno) {
        case EEXIST:
            return Created::nameTaken;
        case EACCES:
        case EPERM:
        case EROFS:
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EINVAL:
        case EOPNOTSUPP:
            return Created::folderRefuses;
        default:
            // No space, no inodes, quota, I/O error, no descriptors: an in-place
            // write would cut the earlier file short, so nothing is written.
            return Created::failed;
    }
}

void keepAttributes(NativeFile file, const Kept& kept) {
    if (!kept.exists) return;
    // The owner where the caller may give it (an in-place write never changes
    // it), then the permission bits.
    struct stat created;
    if (::fstat(file, &created) == 0 &&
        (created.st_uid != kept.owner || created.st_gid != kept.group)) {
        static_cast<void>(::fchown(file, kept.owner, kept.group));
    }
    static_cast<void>(::fchmod(file, kept.mode));
}

NativeFile openForFlush(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

NativeFile openInPlace(const std::string& path) {
    // What a plain write opens: created with 0666 under the umask, or emptied.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool writeAll(NativeFile file, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool flushToDisk(NativeFile file) {
    // A file system that cannot flush (EINVAL) still holds every byte written.
    return ::fsync(file) == 0 || errno == EINVAL;
}

bool closeFile(NativeFile file) { return ::close(file) == 0 || errno == EINTR; }
void removeFile(const std::string& path) { ::unlink(path.c_str()); }

bool renameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::uint64_t callSeed() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(::getpid()) << 40) ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now)) ^
           static_cast<std::uint64_t>(::pthread_self()) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(now.tv_sec) * 1000000007ull ^
           static_cast<std::uint64_t>(now.tv_nsec);
}

#endif

std::uint64_t mixed(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

bool nameHasExtension(const std::string& path) {
    return path.find('.', nameStart(path)) != std::string::npos;
}

constexpr std::size_t temporaryStemBytes = 64;
constexpr std::size_t temporaryUniqueBytes = 8;

// "<folder>/.<name without extension, at most 64 bytes>-<8 letters or digits><extension>":
// hidden in listings, in the destination's folder (so the rename stays on one
// file system), and ending in the destination's extension.
std::string temporaryName(const std::string& path, std::uint64_t seed) {
    const std::size_t start = nameStart(path);
    const std::size_t dot = path.rfind('.');
    const std::size_t stemEnd = dot == std::string::npos || dot < start ? path.size() : dot;
    const std::size_t stemLength = std::min<std::size_t>(stemEnd - start, temporaryStemBytes);
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string unique(temporaryUniqueBytes, 'a');
    for (char& letter : unique) {
        letter = letters[seed % 36];
        seed /= 36;
    }
    return path.substr(0, start) + "." + path.substr(start, stemLength) + "-" + unique +
           path.substr(stemEnd);
}

enum class Staging { ready, inPlace, failed };

// The temporary file of one replacement, open while it is written.
struct Staged {
    std::string path;
    NativeFile file = noFile;
};

Staging stageBeside(const std::string& path, const Kept& kept, Staged& staged) {
    const std::uint64_t seed = callSeed();
    for (std::uint64_t attempt = 0; attempt < 16; ++attempt) {
        staged.path = temporaryName(path, mixed(seed + attempt));
        switch (createExclusive(staged.path, staged.file)) {
            case Created::open:
                keepAttributes(staged.file, kept);
                return Staging::ready;
            case Created::nameTaken:
                continue;
            case Created::folderRefuses:
                return Staging::inPlace;
            case Created::failed:
                return Staging::failed;
        }
    }
    return Staging::failed;
}

bool discard(Staged& staged) {
    if (staged.file != noFile) closeFile(staged.file);
    staged.file = noFile;
    removeFile(staged.path);
    return false;
}

// Flushes and closes the written temporary file and renames it over `path`.
// Flushing first means that the name never points at contents still only in
// memory, and surfaces write errors that some file systems report only then.
bool commit(Staged& staged, const std::string& path) {
    if (!flushToDisk(staged.file)) return discard(staged);
    const NativeFile file = staged.file;
    staged.file = noFile;
    if (!closeFile(file) || !renameOver(staged.path, path)) return discard(staged);
    return true;
}

bool writeInPlace(const std::string& path, const unsigned char* data, std::size_t size) {
    const NativeFile file = openInPlace(path);
    if (file == noFile) return false;
    const bool written = writeAll(file, data, size);
    const bool closed = closeFile(file);
    return written && closed;
}

}  // namespace

bool replaceFileContents(const std::string& path, const unsigned char* data, std::size_t size) {
    Kept kept;
    if (nameStart(path) == path.size() || routeFor(path, kept) == Route::inPlace) {
        return writeInPlace(path, data, size);
    }
    Staged staged;
    switch (stageBeside(path, kept, staged)) {
        case Staging::inPlace:
            return writeInPlace(path, data, size);
        case Staging::failed:
            return false;
        case Staging::ready:
            break;
    }
    if (!writeAll(staged.file, data, size)) return discard(staged);
    return commit(staged, path);
}

bool replaceFileWith(const std::string& path,
                     const std::function<bool(const std::string& target)>& writeFile) {
    Kept kept;
    if (!nameHasExtension(path) || routeFor(path, kept) == Route::inPlace) {
        return writeFile(path);
    }
    Staged staged;
    switch (stageBeside(path, kept, staged)) {
        case Staging::inPlace:
            return writeFile(path);
        case Staging::failed:
            return false;
        case Staging::ready:
            break;
    }
    // The name stays taken while the writer makes the file anew under it.
    closeFile(staged.file);
    staged.file = noFile;
    bool written = false;
    try {
        written = writeFile(staged.path);
    } catch (...) {
        discard(staged);
        throw;
    }
    if (!written) return discard(staged);
    staged.file = openForFlush(staged.path);
    if (staged.file == noFile) return discard(staged);
    return commit(staged, path);
}

bool isTemporaryNameFor(const std::string& candidate, const std::string& destinationName) {
    const std::size_t dot = destinationName.rfind('.');
    const std::size_t stemEnd = dot == std::string::npos ? destinationName.size() : dot;
    const std::string stem = destinationName.substr(0, std::min(stemEnd, temporaryStemBytes));
    const std::string extension = destinationName.substr(stemEnd);
    const std::string prefix = "." + stem + "-";
    if (candidate.size() != prefix.size() + temporaryUniqueBytes + extension.size() ||
        candidate.compare(0, prefix.size(), prefix) != 0 ||
        candidate.compare(candidate.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    return std::all_of(candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       candidate.end() - static_cast<std::ptrdiff_t>(extension.size()), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                       });
}

}  // namespace quenlar
