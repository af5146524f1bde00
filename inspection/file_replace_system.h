// The calls replacing a file (file_replace.h) makes of the system, where POSIX
// systems and Windows differ: file_replace_posix.cpp and file_replace_windows.cpp,
// of which the build takes one. file_replace.cpp makes the replacement of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenlar::file_replace_system {

// An open file: a descriptor on POSIX systems, a HANDLE on Windows.
using NativeFile = std::intptr_t;
// No file: -1 on POSIX systems, INVALID_HANDLE_VALUE (all bits set) on Windows.
constexpr NativeFile noFile = -1;

// How the new contents reach the destination.
enum class Route { beside, inPlace };

// Outcome of creating a temporary file under a fresh name.
enum class Created { open, nameTaken, folderRefuses, failed };

// What an in-place write would have kept of an existing destination: its
// permission bits and owner on POSIX systems. Nothing is carried over on
// Windows: a destination the caller may not write (read-only attribute, access
// list) is written in place and fails there.
struct Kept {
    bool exists = false;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// Where the file name of `path` begins, after its folder.
std::size_t nameStart(const std::string& path);

// Whether `path` is replaced through a temporary file beside it or written in
// place; for the former, what the new file keeps of the old one.
Route routeFor(const std::string& path, Kept& kept);

// Creates the file `path`, which must not exist yet, open for writing.
Created createExclusive(const std::string& path, NativeFile& file);

// Gives the new `file` what `kept` holds of the old one.
void keepAttributes(NativeFile file, const Kept& kept);

// The written temporary file opened again, to put its data on the disk.
NativeFile openForFlush(const std::string& path);

// The destination opened as a plain write opens it: created, or emptied.
NativeFile openInPlace(const std::string& path);

bool writeAll(NativeFile file, const unsigned char* data, std::size_t size);
bool flushToDisk(NativeFile file);
bool closeFile(NativeFile file);
void removeFile(const std::string& path);

// Renames `from` over `to`, replacing it.
bool renameOver(const std::string& from, const std::string& to);

// A seed that differs between processes, threads and calls, for temporary names.
std::uint64_t callSeed();

}  // namespace quenlar::file_replace_system
