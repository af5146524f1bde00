// Files that appear whole or not at all: written beside their place as PATH.new,
// then renamed over it, so that a reader (or a run that resumes after a kill)
// never finds half a file. Not flushed to the disk: this guards against a killed
// process, not against a machine losing power.
#pragma once

#include <string>
#include <string_view>

namespace inspect {

// Replaces `path` with `bytes`; false, with the old file (if any) left as it was,
// when any step fails. One writer per path at a time.
bool replaceFile(const std::string& path, std::string_view bytes);

}  // namespace inspect
