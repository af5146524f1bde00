// Files that appear whole or not at all: written beside their place as PATH.new,
// then renamed over it, so that a reader (or a run that resumes after a kill)
// never finds half a file.
//
// The library has a replace of its own (inspection/file_replace.h), which this
// one does not use on purpose: the library's temporary files are hidden and
// keep the destination's extension (the image writer picks its format by it),
// it falls back to writing in place where the destination is a device or a
// link, and it always flushes. The program's own files (summaries, manifests,
// the report, thumbnails) have one fixed temporary name each, PATH.new, which a
// resumed run knows and writes over, and a flush only where it is worth its
// cost.
#pragma once

#include <string>
#include <string_view>

namespace inspect {

// Whether a write waits for its bytes to reach the disk before the rename.
// Either way a killed process leaves the old file or the new one; only with
// toDisk does the new one also outlast the machine losing power, at the cost of
// a flush per file (too dear for the thumbnails, one per image of a batch).
enum class Flush { none, toDisk };

// Replaces `path` with `bytes`. False, with `problem` set and the old file (if
// any) left as it was, when any step fails. One writer per path at a time: a run
// killed while writing leaves PATH.new, and the run that makes the file again
// writes over it and renames it away.
bool writeFileAtomically(const std::string& path, std::string_view bytes, Flush flush, std::string& problem);

// Renames `from` to `to`, replacing `to` (on Windows too); false, with `problem`
// set, when it fails.
bool replaceFile(const std::string& from, const std::string& to, std::string& problem);

}  // namespace inspect
