// Files that appear whole or not at all: written beside their place under a
// temporary name, then renamed over it, so that a reader (or a run that
// resumes after a kill) never finds half a file.
#pragma once

#include <string>
#include <string_view>

namespace inspect {

// Replaces `path` with `bytes`; false, with the old file (if any) left as it was,
// when any step fails.
bool replaceFile(const std::string& path, std::string_view bytes);

}  // namespace inspect
