// run_lock.h with flock, which Linux's NFS client carries to the server as a
// lock of the whole file, so that it holds across the machines that share the
// folder.
#include "run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace inspect::lock_system {

LockOutcome tryLock(const std::string& path, LockKind kind, bool create, std::intptr_t& handle, std::string& problem) {
    // A holder removes the file as it lets go: the lock taken on the file it
    // opened counts only while that file is still the one at the path.
    for (;;) {
        const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
        const int fd = ::open(path.c_str(), flags, 0644);
        if (fd < 0) {
            if (!create && errno == ENOENT) return LockOutcome::taken;  // no one holds it
            problem = "cannot open " + path + ": " + std::strerror(errno);
            return LockOutcome::notSupported;
        }
        if (::flock(fd, (kind == LockKind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK || error == EINTR) return LockOutcome::held;
            problem = "cannot lock " + path + ": " + std::strerror(error);
            return LockOutcome::notSupported;
        }
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino) {
            handle = fd;
            return LockOutcome::taken;
        }
        ::close(fd);
        if (!create && ::access(path.c_str(), F_OK) != 0) return LockOutcome::taken;  // removed as we came
    }
}

void writeText(std::intptr_t handle, const std::string& text) {
    const int fd = static_cast<int>(handle);
    if (::ftruncate(fd, 0) != 0) return;
    const ssize_t ignored = ::pwrite(fd, text.data(), text.size(), 0);
    (void)ignored;
}

std::string readText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::string();
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

void unlock(std::intptr_t handle, const std::string& path, bool remove) {
    if (remove) ::unlink(path.c_str());
    ::close(static_cast<int>(handle));  // frees the lock
}

std::uint64_t processId() { return static_cast<std::uint64_t>(::getpid()); }

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

}  // namespace inspect::lock_system
