// A built libQuenlar loaded at run time and bound by export name, as the host
// binds it. Several builds can be loaded side by side (RTLD_LOCAL), so that a
// changed build can be timed against the current one in the same process.
#pragma once

#include "quenlar_exports.h"

#include <string>

namespace bench {

struct QuenlarExports : quenlar_binding::QuenlarExports {
    std::string path;  // the file it was loaded from
};

// Loads the library at `path`; throws std::runtime_error when it or one of its
// exports is missing. The library stays loaded until the process ends.
QuenlarExports loadQuenlar(const std::string& path);

}  // namespace bench
