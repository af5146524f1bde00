// What differs between Linux and Windows: loading the library, terminal
// detection and the identity of a file on disk. One implementation per system,
// platform_posix.cpp and platform_windows.cpp, of which the build takes one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace inspect::platform {

// "libQuenlar.so" on Linux, "Quenlar.dll" on Windows.
extern const char* const libraryFileName;

// Loads the library file at `path`; nullptr with `error` set when it cannot.
void* openLibraryFile(const std::string& path, std::string& error);

// Loads libraryFileName as a host would: on Linux by name (LD_LIBRARY_PATH, the
// program's RUNPATH $ORIGIN, the system's folders) and failing that from the
// program's own folder; on Windows through the Windows loader's search, whose
// first place is the program's folder. nullptr with `error` set when it cannot.
void* openLibraryByName(std::string& error);

// The address of the export `name`, or nullptr.
void* findSymbol(void* library, const char* name);

// True when standard error is a terminal (a console on Windows).
bool stderrIsTerminal();

// The width of standard error's terminal in columns, 0 when it is not one or
// does not say.
unsigned stderrColumns();

// A file this process appends to through the system's own writes, with no
// buffer of its own: what append() took is with the system when it returns.
// The descriptor is not inherited by the processes this one starts. -1, and
// false, with errno set when a step fails.
int openForAppending(const std::string& path);
bool append(int file, const std::string& bytes);
bool closeAppended(int file);

// Flushes `file` and asks the system to put its data on the disk; false when
// either fails.
bool syncFile(std::FILE* file);

// Enough of a file's state to tell that it was written: existence, identity,
// size and modification time to the finest unit the system keeps.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own unit
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size && modified == o.modified;
    }
};

// Points standard error at the null device and returns a handle on where it
// went before (-1 when it could not be moved); restoreStderr puts it back. The
// image decoders' own libraries (libpng, libjpeg) print their complaints there
// by themselves; the program says in its own words what went wrong.
int silenceStderr();
void restoreStderr(int saved);

// Opens the null device on standard input, output or error where one is
// closed (a program started with 2>&-), so that no file this program opens
// later takes its place and receives what is printed there (POSIX; nothing on
// Windows).
void openStandardStreams();

// Opens `path` as std::fopen does with `mode`, its descriptor (handle) not
// inherited by the processes this one starts: a batch's workers hold only
// their channel and the standard streams. For a descriptor of open(2) itself,
// O_CLOEXEC does the same.
std::FILE* openFile(const std::string& path, const char* mode);

// Keeps standard output for one result line alone: returns a stream on where
// standard output went, and points standard output at standard error, where
// what the libraries print from then on lands (OpenCV writes its INFO and
// DEBUG lines to std::cout). nullptr, nothing changed, when it cannot.
std::FILE* setStandardOutputAside();

// True when this process may make files in the folder `folder`.
bool mayWriteIn(const std::string& folder);

// The stamp of a regular file; a default stamp (exists false) for anything else.
FileStamp fileStamp(const std::string& path);

#ifdef _WIN32
// The system's words for a Win32 error code, without the line end; "error N"
// where it has none.
std::string systemErrorText(unsigned long code);
#endif

}  // namespace inspect::platform
