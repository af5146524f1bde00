// platform.h on Windows.
#include "platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include <cstdio>

namespace inspect::platform {

const char* const libraryFileName = "Quenlar.dll";

std::string systemErrorText(unsigned long code) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast of &text; LocalFree has to release it. A length of 0 means no text
    // was found.
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : std::string();
    if (text) LocalFree(text);
    // System messages end in a line break: "Access is denied." followed by "\r\n" keeps only the
    // sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

namespace {

std::string lastErrorText(const std::string& what) { return what + ": " + systemErrorText(GetLastError()); }

}  // namespace

void* openLibraryFile(const std::string& path, std::string& error) {
    // No message box for a DLL that cannot be found or loaded: the error goes to stderr.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    // The error is read before SetErrorMode runs, as a later system call may replace it. The mode
    // belongs to the whole process, so it is put back on success and failure alike.
    if (module == nullptr) error = lastErrorText(path);
    SetErrorMode(previous);
    return reinterpret_cast<void*>(module);
}

void* openLibraryByName(std::string& error) { return openLibraryFile(libraryFileName, error); }

void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

unsigned stderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO console;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console)) return 0;
    // The visible window counts, not the wider scroll buffer, and both edges are inclusive: Left 0
    // and Right 119 give 120 columns.
    return static_cast<unsigned>(console.srWindow.Right - console.srWindow.Left + 1);
}

int openForAppending(const std::string& path) {
    // Binary mode keeps "\n" from becoming "\r\n", so the file receives exactly the bytes given.
    // Without _O_CREAT the file must exist already.
    return _open(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
}

bool append(int file, const std::string& bytes) {
    // A write may take only part of the bytes; the loop goes on from `done`.
    for (std::size_t done = 0; done < bytes.size();) {
        const int wrote = _write(file, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool closeAppended(int file) { return _close(file) == 0; }

// _commit acts on the descriptor, so the stream's buffer has to be flushed to it first.
bool syncFile(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

int silenceStderr() {
    std::fflush(stderr);
    const int saved = _dup(_fileno(stderr));
    if (saved < 0) return -1;
    std::FILE* null = std::fopen("NUL", "w");
    // _dup2 returns 0 on success here, unlike POSIX dup2, which returns the descriptor.
    if (null == nullptr || _dup2(_fileno(null), _fileno(stderr)) != 0) {
        if (null != nullptr) std::fclose(null);
        _close(saved);
        return -1;
    }
    // Standard error holds its own duplicate of the null device, so this stream is no longer
    // needed.
    std::fclose(null);
    return saved;
}

void restoreStderr(int saved) {
    if (saved < 0) return;
    // What was buffered while silenced goes to the null device, not to the restored stream.
    std::fflush(stderr);
    _dup2(saved, _fileno(stderr));
    _close(saved);
}

void openStandardStreams() {}

std::FILE* openFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), (std::string(mode) + "N").c_str());  // the C runtime's not-inherited
}

std::FILE* setStandardOutputAside() {
    std::fflush(stdout);
    const int saved = _dup(_fileno(stdout));
    if (saved < 0) return nullptr;
    // Binary mode ends the result line with a bare "\n".
    std::FILE* result = _fdopen(saved, "wb");
    if (result == nullptr || _dup2(_fileno(stderr), _fileno(stdout)) != 0) {
        // After _fdopen succeeds the stream owns `saved`, so fclose closes both; only a failed
        // _fdopen leaves the descriptor to close by hand.
        if (result != nullptr)
            std::fclose(result);
        else
            _close(saved);
        return nullptr;
    }
    // Code that asks Windows for the standard output handle, bypassing the C runtime, must be sent
    // to standard error too.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    return result;
}

bool mayWriteIn(const std::string& folder) { return _access(folder.c_str(), 2) == 0; }

FileStamp fileStamp(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A path that cannot be queried and a folder both give the default stamp.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return FileStamp{};
    }
    FileStamp stamp;
    stamp.exists = true;
    // The high half is widened before the shift, as 32 bits could not hold the result: high 1 and
    // low 5 make 4294967301.
    stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                               data.ftLastWriteTime.dwLowDateTime);  // 100-nanosecond units
    return stamp;
}

}  // namespace inspect::platform
