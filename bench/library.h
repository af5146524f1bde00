// A built libQuenlar loaded at run time and bound by export name, as the host
// binds it. Several builds can be loaded side by side (RTLD_LOCAL), so that a
// changed build can be timed against the current one in the same process.
#pragma once

#include "quenlar.h"

#include <string>

namespace bench {

struct QuenlarExports {
    using Findcircles = decltype(&::findcircles);
    using Getscore = decltype(&::getscore);
    using GetStruct1 = decltype(&::getStruct1);

    std::string path;
    Findcircles findcircles = nullptr;
    Getscore getscore = nullptr;
    GetStruct1 getStruct1 = nullptr;
};

// Loads the library at `path`; throws std::runtime_error when it or one of the
// three exports is missing. The library stays loaded until the process ends.
QuenlarExports loadQuenlar(const std::string& path);

}  // namespace bench
