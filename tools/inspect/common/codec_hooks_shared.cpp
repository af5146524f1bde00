// For the system's shared codecs, which OpenCV's shared libraries call through
// the dynamic linker: the program defines png_create_read_struct,
// png_create_write_struct and jpeg_std_error itself and exports them
// (tools/CMakeLists.txt), so that the linker binds OpenCV's calls here, before
// libpng's and libjpeg's own; each calls the real function, found past the
// program (RTLD_NEXT), with codec_messages.h's handlers. Only this program's
// calls are affected: the library it loads under --via-exports shares the
// program's codecs, and so its handlers.
#include "codec_messages/codec_messages.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// The real function: of the version the program was built against, else the
// default one.
template <typename Function>
Function* realFunction(const char* name, const char* version) {
    void* found = dlvsym(RTLD_NEXT, name, version);
    if (found == nullptr) found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) std::abort();  // the codec the program was linked against is not loaded
    return reinterpret_cast<Function*>(found);
}

}  // namespace

// Seen by the dynamic linker although the program's symbols are hidden.
#define QUENLAR_EXPORTED __attribute__((visibility("default")))

extern "C" {

QUENLAR_EXPORTED png_structp png_create_read_struct(png_const_charp version, png_voidp errorData, png_error_ptr,
                                                    png_error_ptr) {
    static auto* const real = realFunction<decltype(png_create_read_struct)>("png_create_read_struct", "PNG16_0");
    return real(version, errorData, quenlar::pngError, quenlar::pngWarning);
}

QUENLAR_EXPORTED png_structp png_create_write_struct(png_const_charp version, png_voidp errorData, png_error_ptr,
                                                     png_error_ptr) {
    static auto* const real = realFunction<decltype(png_create_write_struct)>("png_create_write_struct", "PNG16_0");
    return real(version, errorData, quenlar::pngWriteError, quenlar::pngWriteWarning);
}

QUENLAR_EXPORTED struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* errors) {
    static auto* const real = realFunction<decltype(jpeg_std_error)>("jpeg_std_error", "LIBJPEG_6.2");
    real(errors);
    quenlar::quietJpegMessages(errors);
    return errors;
}

}  // extern "C"
