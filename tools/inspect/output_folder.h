// The folder a batch writes into, and writing files there so that a reader, or a
// later run after a kill, sees either the old content or the new, never a mix.
#pragma once

#include <string>

namespace inspect {

// `name` inside `folder`, joined with '/' on every system (Windows takes it too),
// so that printed paths read the same on Linux and Windows.
std::string inFolder(const std::string& folder, const std::string& name);

// Makes `folder` and any missing parents. When that fails, removes the folders it
// made and throws UsageError naming the folder and the reason.
void makeOutputFolder(const std::string& folder);

// The whole file, or "" when it cannot be read; `exists` tells the two apart.
std::string readWholeFile(const std::string& path, bool* exists = nullptr);

// Writes `bytes` to PATH.new, puts them on the disk and renames the file to
// `path`, replacing what was there. False, with `problem` set, when it fails.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string& problem);

// Renames `from` to `to`, replacing `to`; false, with `problem` set, when it fails.
bool replaceFile(const std::string& from, const std::string& to, std::string& problem);

}  // namespace inspect
