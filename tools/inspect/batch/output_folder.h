// The folder a batch writes into, and reading whole files from it (writing them
// whole is atomic_file.h's).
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

}  // namespace inspect
