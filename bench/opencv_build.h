// What the OpenCV in use was built with, for the programs' reports.
#pragma once

#include <string>

namespace bench {

// The "Parallel framework" line of OpenCV's build information, such as
// "TBB (ver 2021.8 interface 12080)"; "unknown" when it has none.
std::string parallelFramework();

}  // namespace bench
