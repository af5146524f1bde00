#include "quenlar_library.h"

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

namespace testing_support {
namespace {

// QUENLAR_TEST_LIBRARY names another build of the library to hold to the same
// tests (the jar's self-contained natives, for one); by default the build's own.
const char* libraryPath() {
    const char* chosen = std::getenv("QUENLAR_TEST_LIBRARY");
    if (chosen == nullptr || *chosen == '\0') return QUENLAR_LIBRARY_PATH;
    std::fprintf(stderr, "testing the library %s (QUENLAR_TEST_LIBRARY)\n", chosen);
    return chosen;
}

QuenlarLibrary load() {
    const char* path = libraryPath();
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        std::abort();
    }
    QuenlarLibrary library;
    const auto find = [handle](const char* name) { return dlsym(handle, name); };
    if (const char* missing = quenlar_binding::bindExports(find, library)) {
        std::fprintf(stderr, "libQuenlar has no export %s\n", missing);
        std::abort();
    }
    return library;
}

}  // namespace

const QuenlarLibrary& quenlar() {
    static const QuenlarLibrary library = load();
    return library;
}

}  // namespace testing_support
