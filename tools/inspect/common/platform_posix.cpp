// platform.h on Linux (and any POSIX system with /proc/self/exe).
#include "platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace inspect::platform {

const char* const libraryFileName = "libQuenlar.so";

namespace {

std::string executableDirectory() {
    std::error_code error;
    // The link names the running program's file whatever the current folder is.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

}  // namespace

void* openLibraryFile(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here, not at its first call; RTLD_LOCAL keeps the
    // library's symbols from serving libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = dlerror();
    return handle;
}

void* openLibraryByName(std::string& error) {
    if (void* handle = openLibraryFile(libraryFileName, error)) return handle;
    const std::string directory = executableDirectory();
    if (!directory.empty()) {
        // A second failure goes into its own text so that the first one stays in `error`.
        std::string ignored;
        if (void* handle = openLibraryFile(directory + "/" + libraryFileName, ignored)) return handle;
    }
    return nullptr;  // `error` tells why loading by name failed
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

unsigned stderrColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

int openForAppending(const std::string& path) {
    // Without O_CREAT the file must exist already.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
}

bool append(int file, const std::string& bytes) {
    // write may take only part of the bytes, so the loop goes on from `done`; a signal before any
    // byte was taken just repeats the call. Empty `bytes` succeed without a write.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(file, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write of 0 bytes sets no errno, and callers expect one with false.
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool closeAppended(int file) { return ::close(file) == 0; }

// fflush must come first: fsync sees only what has left the stream's own buffer.
bool syncFile(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

int silenceStderr() {
    std::fflush(stderr);
    // The copy gets descriptor 3 or higher, clear of the standard streams, and is closed in
    // started programs.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved < 0) return -1;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // dup2 does not pass on close-on-exec, so descriptor 2 stays open on the null device in
    // processes started meanwhile.
    if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
        if (null >= 0) ::close(null);
        ::close(saved);
        return -1;
    }
    ::close(null);
    return saved;
}

void restoreStderr(int saved) {
    if (saved < 0) return;
    // Text still buffered belongs to the silenced time and must leave before the descriptor is
    // switched back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
}

void openStandardStreams() {
    // The order must be ascending, since open takes the lowest free number.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // The lowest free descriptor, so this one when the ones below are open.
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), (std::string(mode) + "e").c_str());  // glibc's close-on-exec
}

std::FILE* setStandardOutputAside() {
    std::fflush(stdout);
    const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (saved < 0) return nullptr;
    std::FILE* result = ::fdopen(saved, "w");
    // Standard output is redirected last, so a failure before it leaves it as it was. Once fdopen
    // succeeds the stream owns `saved`, and fclose closes both; closing it again could hit a
    // reused number.
    if (result == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        if (result != nullptr)
            std::fclose(result);
        else
            ::close(saved);
        return nullptr;
    }
    return result;
}

// Making an entry in a folder takes both write and search permission.
bool mayWriteIn(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

FileStamp fileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FileStamp{};
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    stamp.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace inspect::platform
