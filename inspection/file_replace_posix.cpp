// file_replace_system.h on POSIX systems.
#include "file_replace_system.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace quenlar::file_replace_system {

static_assert(sizeof(mode_t) <= sizeof(std::uint32_t) && sizeof(uid_t) <= sizeof(std::uint32_t) &&
                  sizeof(gid_t) <= sizeof(std::uint32_t),
              "Kept holds the permission bits and owner as 32-bit numbers");

namespace {

int descriptor(NativeFile file) { return static_cast<int>(file); }

}  // namespace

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
    const int probe = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return Route::inPlace;
    struct stat opened;
    const bool plainFile = ::fstat(probe, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink <= 1;
    ::close(probe);
    if (!plainFile) return Route::inPlace;
    // Another user's file that the caller may write: a new file could not be
    // given to its owner (and a sticky folder would refuse the rename), so it is
    // written in place and stays theirs.
    if (::geteuid() != 0 && opened.st_uid != ::geteuid()) return Route::inPlace;
    kept.exists = true;
    kept.mode = static_cast<std::uint32_t>(opened.st_mode & 07777);
    kept.owner = static_cast<std::uint32_t>(opened.st_uid);
    kept.group = static_cast<std::uint32_t>(opened.st_gid);
    return Route::beside;
}

Created createExclusive(const std::string& path, NativeFile& file) {
    // Mode 0666, so that the umask applies as it does to any new file.
    file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (file >= 0) return Created::open;
    switch (errno) {
        case EEXIST: return Created::nameTaken;
        case EACCES:
        case EPERM:
        case EROFS:
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EINVAL:
        case EOPNOTSUPP: return Created::folderRefuses;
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
    const uid_t owner = static_cast<uid_t>(kept.owner);
    const gid_t group = static_cast<gid_t>(kept.group);
    if (::fstat(descriptor(file), &created) == 0 && (created.st_uid != owner || created.st_gid != group)) {
        // A caller that may not give the owner leaves the file its own.
        [[maybe_unused]] const int given = ::fchown(descriptor(file), owner, group);
    }
    static_cast<void>(::fchmod(descriptor(file), static_cast<mode_t>(kept.mode)));
}

NativeFile openForFlush(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }

NativeFile openInPlace(const std::string& path) {
    // What a plain write opens: created with 0666 under the umask, or emptied.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool writeAll(NativeFile file, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor(file), data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool flushToDisk(NativeFile file) {
    // A file system that cannot flush (EINVAL) still holds every byte written.
    return ::fsync(descriptor(file)) == 0 || errno == EINVAL;
}

bool closeFile(NativeFile file) { return ::close(descriptor(file)) == 0 || errno == EINTR; }
void removeFile(const std::string& path) { ::unlink(path.c_str()); }

bool renameOver(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

std::uint64_t callSeed() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(::getpid()) << 40) ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now)) ^
           static_cast<std::uint64_t>(::pthread_self()) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(now.tv_sec) * 1000000007ull ^ static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace quenlar::file_replace_system
