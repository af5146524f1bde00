// file_replace_system.h on Windows.
#include "file_replace_system.h"

#include <windows.h>

#include <algorithm>

namespace quenlar::file_replace_system {

namespace {

// The casts keep every bit, so INVALID_HANDLE_VALUE turns into noFile and a failed open can be
// tested against that constant.
HANDLE handle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
NativeFile native(HANDLE file) { return reinterpret_cast<NativeFile>(file); }

}  // namespace

std::size_t nameStart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    // Only a path without separators gets here: "D:name" gives 2, while "D:\name" has already
    // given 3 from its backslash.
    if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;  // "D:name"
    return start;
}

// The Kept argument is never filled in, as keepAttributes does nothing here.
Route routeFor(const std::string& path, Kept&) {
    // Opened for writing, as the in-place write would open it; the reparse-point
    // flag keeps a link from being followed.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        // Only a missing file in an existing folder counts as new; a missing folder, a denied
        // access or a sharing conflict goes to the in-place write.
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Route::beside : Route::inPlace;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // The order matters: info is read only after the call that fills it has succeeded. A file with
    // two hard links is written in place, so both names keep showing the same contents.
    const bool plainFile = GetFileType(probe) == FILE_TYPE_DISK && GetFileInformationByHandle(probe, &info) &&
                           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                           info.nNumberOfLinks <= 1;
    CloseHandle(probe);
    return plainFile ? Route::beside : Route::inPlace;
}

Created createExclusive(const std::string& path, NativeFile& file) {
    file = native(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file != noFile) return Created::open;
    switch (GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return Created::nameTaken;
        case ERROR_ACCESS_DENIED:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_WRITE_PROTECT:
        case ERROR_NOT_SUPPORTED: return Created::folderRefuses;
        default: return Created::failed;
    }
}

void keepAttributes(NativeFile, const Kept&) {}

NativeFile openForFlush(const std::string& path) {
    // Sharing mode 0 makes this open fail while another handle to the file is open, so the
    // creating handle must be closed first. FlushFileBuffers needs the write access.
    return native(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

NativeFile openInPlace(const std::string& path) {
    return native(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool writeAll(NativeFile file, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit count, so 3 GiB goes out in at least three calls of up to 1 GiB
        // each.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle(file), data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool flushToDisk(NativeFile file) { return FlushFileBuffers(handle(file)) != 0; }
bool closeFile(NativeFile file) { return CloseHandle(handle(file)) != 0; }
void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

bool renameOver(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::uint64_t callSeed() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // Process id fills the upper half and thread id the lower; multiplying by an odd constant
    // keeps different counter values different.
    return (std::uint64_t{GetCurrentProcessId()} << 32) ^ GetCurrentThreadId() ^
           static_cast<std::uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ull;
}

}  // namespace quenlar::file_replace_system
