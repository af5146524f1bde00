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
        if (void* handle = platform::openLibraryFile(chosen, error)) return handle;
        throw UsageError("cannot load the library QUENLAR_LIBRARY names: " + error);
    }
    if (void* handle = platform::openLibraryByName(error)) return handle;
    throw UsageError("cannot load " + std::string(platform::libraryFileName) + ": " + error);
}

template <typename Function>
Function bind(void* handle, const char* name) {
    void* symbol = platform::findSymbol(handle, name);
    if (symbol == nullptr) {
        throw UsageError(std::string(platform::libraryFileName) + " has no export " + name);
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

const Library& library() {
    static const Library bound = [] {
        void* handle = openLibrary();
        return Library{bind<FindcirclesFn>(handle, "findcircles"), bind<GetscoreFn>(handle, "getscore"),
                       bind<GetStruct1Fn>(handle, "getStruct1")};
    }();
    return bound;
}

}  // namespace inspect
