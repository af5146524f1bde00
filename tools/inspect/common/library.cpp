/*
 * Loads the library on the first call of library() and hands out the same table of exports from
 * then on. Failures surface as UsageError.
 */
#include "library.h"

#include "platform.h"
#include "usage_error.h"

#include <cstdlib>
#include <string>

namespace inspect {

namespace {

void* openLibrary() {
    std::string error;
    if (const char* chosen = std::getenv("QUENLAR_LIBRARY"); chosen != nullptr && *chosen) {
        // A chosen file that fails to load ends the search; there is no fallback to the default
        // name.
        if (void* handle = platform::openLibraryFile(chosen, error)) return handle;
        throw UsageError("cannot load the library QUENLAR_LIBRARY names: " + error);
    }
    if (void* handle = platform::openLibraryByName(error)) return handle;
    throw UsageError("cannot load " + std::string(platform::libraryFileName) + ": " + error);
}

}  // namespace

const Library& library() {
    // An exception leaves the static unset, so the next call tries again. The handle is never
    // closed, because the bound addresses point into the loaded library.
    static const Library bound = [] {
        void* handle = openLibrary();
        Library exports;
        const auto find = [handle](const char* name) { return platform::findSymbol(handle, name); };
        if (const char* missing = quenlar_binding::bindExports(find, exports)) {
            throw UsageError(std::string(platform::libraryFileName) + " has no export " + missing);
        }
        return exports;
    }();
    return bound;
}

}  // namespace inspect
