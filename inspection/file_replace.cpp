/*
 * Puts new contents into a file by staging them in a sibling file and renaming that over the
 * destination, or by writing the destination directly where staging cannot be done. The two
 * replace functions share this path and differ in who produces the bytes: the code here, or a
 * writer passed in by the caller. Control ends in commit or, after a failure, in discard. The
 * Staged record travels between the steps, and its handle is set to noFile as soon as it is closed
 * or about to be, so that it is never closed twice.
 */
#include "file_replace.h"

#include "file_replace_system.h"

#include <algorithm>
#include <cstdint>

namespace quenlar {

using namespace file_replace_system;

namespace {

// Scatters neighbouring inputs, so that successive attempts with seed + 0, seed + 1 and so on give
// unrelated names. The unsigned arithmetic is meant to wrap.
std::uint64_t mixed(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

bool nameHasExtension(const std::string& path) { return path.find('.', nameStart(path)) != std::string::npos; }

// Both lengths are shared with isTemporaryNameFor, which recognises these names only while the two
// functions agree.
constexpr std::size_t temporaryStemBytes = 64;
constexpr std::size_t temporaryUniqueBytes = 8;

// "<folder>/.<name without extension, at most 64 bytes>-<8 letters or digits><extension>":
// hidden in listings, in the destination's folder (so the rename stays on one
// file system), and ending in the destination's extension.
std::string temporaryName(const std::string& path, std::uint64_t seed) {
    const std::size_t start = nameStart(path);
    const std::size_t dot = path.rfind('.');
    // A last dot before the name belongs to a folder, so the stem then runs to the end and the
    // extension is empty.
    const std::size_t stemEnd = dot == std::string::npos || dot < start ? path.size() : dot;
    const std::size_t stemLength = std::min<std::size_t>(stemEnd - start, temporaryStemBytes);
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string unique(temporaryUniqueBytes, 'a');
    // Base-36 digits, lowest first: a seed of 37 gives "bbaaaaaa".
    for (char& letter : unique) {
        letter = letters[seed % 36];
        seed /= 36;
    }
    return path.substr(0, start) + "." + path.substr(start, stemLength) + "-" + unique + path.substr(stemEnd);
}

enum class Staging { ready, inPlace, failed };

// The temporary file of one replacement, open while it is written.
struct Staged {
    std::string path;
    NativeFile file = noFile;
};

// Tries up to 16 names, moving on only when one is already taken; any other refusal ends the
// search at once.
Staging stageBeside(const std::string& path, const Kept& kept, Staged& staged) {
    const std::uint64_t seed = callSeed();
    for (std::uint64_t attempt = 0; attempt < 16; ++attempt) {
        staged.path = temporaryName(path, mixed(seed + attempt));
        switch (createExclusive(staged.path, staged.file)) {
            case Created::open: keepAttributes(staged.file, kept); return Staging::ready;
            case Created::nameTaken: continue;
            case Created::folderRefuses: return Staging::inPlace;
            case Created::failed: return Staging::failed;
        }
    }
    return Staging::failed;
}

// Returns false in every case, so that a failing step can clean up and report in one statement.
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
    // The handle is cleared before closing, since discard would otherwise close it again when
    // closing or renaming fails.
    const NativeFile file = staged.file;
    staged.file = noFile;
    if (!closeFile(file) || !renameOver(staged.path, path)) return discard(staged);
    return true;
}

// The file is closed even after a failed write, and an error from closing also counts as failure.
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
    // A path with an empty name leaves nothing to build a temporary name from.
    if (nameStart(path) == path.size() || routeFor(path, kept) == Route::inPlace) {
        return writeInPlace(path, data, size);
    }
    Staged staged;
    switch (stageBeside(path, kept, staged)) {
        case Staging::inPlace: return writeInPlace(path, data, size);
        case Staging::failed: return false;
        case Staging::ready: break;
    }
    if (!writeAll(staged.file, data, size)) return discard(staged);
    return commit(staged, path);
}

bool replaceFileWith(const std::string& path, const std::function<bool(const std::string& target)>& writeFile) {
    Kept kept;
    if (!nameHasExtension(path) || routeFor(path, kept) == Route::inPlace) {
        return writeFile(path);
    }
    Staged staged;
    switch (stageBeside(path, kept, staged)) {
        case Staging::inPlace: return writeFile(path);
        case Staging::failed: return false;
        case Staging::ready: break;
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
    // The writer worked through its own handle, so the file is opened again for commit to flush.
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
    // The length is tested first, which keeps the later offsets inside the candidate. For
    // "photo.png", ".photo-ab12cd34.png" passes with 7 + 8 + 4 = 19 bytes.
    if (candidate.size() != prefix.size() + temporaryUniqueBytes + extension.size() ||
        candidate.compare(0, prefix.size(), prefix) != 0 ||
        candidate.compare(candidate.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    return std::all_of(candidate.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       candidate.end() - static_cast<std::ptrdiff_t>(extension.size()),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace quenlar
