// The Quenlar library, loaded at run time and bound by export name, as a host
// binds it (quenlar_exports.h); nothing of it is linked.
#pragma once

#include "quenlar_exports.h"

namespace inspect {

using Library = quenlar_binding::QuenlarExports;

// Loaded on first use, so that --help and sample work without the library.
// QUENLAR_LIBRARY names the file to load when set; otherwise the library is
// loaded by name (see platform.h). Throws UsageError when it cannot be loaded or
// lacks an export.
const Library& library();

}  // namespace inspect
