#include "library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace bench {
namespace {

template <typename Function>
Function bind(void* handle, const char* name, const std::string& path) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) throw std::runtime_error(path + " does not export " + name);
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

QuenlarExports loadQuenlar(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (error ? error : "unknown"));
    }
    QuenlarExports exports;
    exports.path = path;
    exports.findcircles = bind<QuenlarExports::Findcircles>(handle, "findcircles", path);
    exports.getscore = bind<QuenlarExports::Getscore>(handle, "getscore", path);
    exports.getStruct1 = bind<QuenlarExports::GetStruct1>(handle, "getStruct1", path);
    return exports;
}

}  // namespace bench
