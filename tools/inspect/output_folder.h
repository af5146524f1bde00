// The folder a batch writes into.
#pragma once

#include <string>

namespace inspect {

// `name` inside `folder`, joined with '/' on every system (Windows takes it too),
// so that printed paths read the same on Linux and Windows.
std::string inFolder(const std::string& folder, const std::string& name);

}  // namespace inspect
