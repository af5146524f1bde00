/*
 * Wraps the system calls for loading a library, finding its symbols, testing stderr for a
 * terminal, forcing a file to disk and stamping a file. The preprocessor keeps either the Windows
 * or the POSIX half, and both give the same signatures. Load failures come back as a null handle
 * with a text in error, and a file that cannot be stamped gives a default stamp.
 */
#include "platform.h"

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#endif

#include <cstdio>

namespace inspect::platform {

#ifdef _WIN32

const char* const libraryFileName = "Quenlar.dll";

namespace {

std::string lastErrorText(const std::string& what) {
    // Read before anything else, since later system calls may overwrite the code.
    const DWORD code = GetLastError();
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer, hence the cast and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1
    // alone, as no arguments are given for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : std::string();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    // When the system has no text for the code, the number stands in, as in "Quenlar.dll: error
    // 126".
    return what + ": " + (message.empty() ? "error " + std::to_string(code) : message);
}

}  // namespace

void* openLibraryFile(const std::string& path, std::string& error) {
    // No message box for a DLL that cannot be found or loaded: the error goes to stderr.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) error = lastErrorText(path);
    // The error mode belongs to the whole process, so it is put back on success and failure alike,
    // and only after lastErrorText has read the code.
    SetErrorMode(previous);
    return reinterpret_cast<void*>(module);
}

void* openLibraryByName(std::string& error) { return openLibraryFile(libraryFileName, error); }

void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool syncFile(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

FileStamp fileStamp(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return FileStamp{};
    }
    FileStamp stamp;
    stamp.exists = true;
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. A high half of
    // 1 and a low half of 0 give 4294967296 bytes.
    stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime);  // 100-nanosecond units
    return stamp;
}

#else

const char* const libraryFileName = "libQuenlar.so";

namespace {

std::string executableDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

}  // namespace

void* openLibraryFile(const std::string& path, std::string& error) {
    // RTLD_NOW resolves the library's functions here, so an unmet dependency fails the load and
    // not a later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded
    // afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = dlerror();
    return handle;
}

void* openLibraryByName(std::string& error) {
    if (void* handle = openLibraryFile(libraryFileName, error)) return handle;
    const std::string directory = executableDirectory();
    if (!directory.empty()) {
        std::string ignored;
        // A path with a slash makes dlopen open that very file, where the bare name above goes
        // through the loader's search.
        if (void* handle = openLibraryFile(directory + "/" + libraryFileName, ignored)) return handle;
    }
    return nullptr;  // `error` tells why loading by name failed
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool syncFile(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

FileStamp fileStamp(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file gets its target's stamp.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return FileStamp{};
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds in one number: 5 s and 20 ns give 5000000020.
    stamp.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

#endif

}  // namespace inspect::platform
