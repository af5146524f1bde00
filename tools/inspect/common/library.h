// The Quenlar library, loaded at run time and bound by export name, as a host
// binds it. The signatures come from the library's own header; nothing of it is
// linked.
#pragma once

#include "quenlar.h"

namespace inspect {

using FindcirclesFn = decltype(&::findcircles);
using GetscoreFn = decltype(&::getscore);
using GetStruct1Fn = decltype(&::getStruct1);

struct Library {
    FindcirclesFn findcircles;
    GetscoreFn getscore;
    GetStruct1Fn getStruct1;
};

// Loaded on first use, so that --help and sample work without the library.
// QUENLAR_LIBRARY names the file to load when set; otherwise the library is
// loaded by name (see platform.h). Throws UsageError when it cannot be loaded or
// lacks an export.
const Library& library();

}  // namespace inspect
