/*
 * Opens a library file and fills a table of its exports, or throws with the path and the reason.
 */
#include "library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace bench {

QuenlarExports loadQuenlar(const std::string& path) {
    // RTLD_NOW resolves every symbol here, so an unresolved one fails the load, not a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (error ? error : "unknown"));
    }
    QuenlarExports exports;
    exports.path = path;
    const auto find = [handle](const char* name) { return dlsym(handle, name); };
    if (const char* missing = quenlar_binding::bindExports(find, exports)) {
        throw std::runtime_error(path + " does not export " + missing);
    }
    return exports;
}

}  // namespace bench
