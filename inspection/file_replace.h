// Replacing a file's contents all at once. The new bytes go to a temporary file
// beside the destination, which is renamed over it only when every byte is
// written and on disk, so a write that fails part-way (full disk, I/O error,
// quota) leaves the earlier file at that path as it was and no temporary file.
// quenlar-inspect's own files go through tools/inspect/common/atomic_file.h,
// which says why the two differ.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quenlar {

// Makes `data` the contents of the file at `path`; true when every byte was
// written. An existing destination keeps its permission bits. On false the file
// at `path` is as it was and no temporary file is left.
//
// The bytes are written in place, as a plain write would write them, where no
// temporary file can stand in for the destination: where the destination exists
// and is not a plain file (a device such as /dev/full or /dev/null, a FIFO, a
// folder, a symbolic or hard link), where it cannot be opened for writing (the
// in-place write then fails as it always did, without touching it), where it
// belongs to another user that the new file could not be given to, and where
// its folder takes no new file (no permission, missing folder, read-only file
// system).
bool replaceFileContents(const std::string& path, const unsigned char* data, std::size_t size);

// The same for a writer that makes the file itself at the path it is given (the
// image library's own file writer) and tells whether it succeeded. It is called
// with the temporary file's path, which ends in the same extension as `path`, or
// with `path` itself in the in-place cases above, and also when the last '.' of
// `path` lies in a folder name (no temporary name can then keep the extension).
// What it raises passes on, after the temporary file is removed.
bool replaceFileWith(const std::string& path, const std::function<bool(const std::string& target)>& writeFile);

// True when the file name `candidate` has the form of a temporary file made for
// a destination named `destinationName` (both without folder): a hidden
// ".<name without extension>-<8 letters or digits><extension>". Such a file
// outlives its call only when the process was killed while writing it.
bool isTemporaryNameFor(const std::string& candidate, const std::string& destinationName);

}  // namespace quenlar
