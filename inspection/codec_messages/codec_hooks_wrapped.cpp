// For codecs linked in statically: the link (-Wl,--wrap=png_create_read_struct,
// --wrap=png_create_write_struct,--wrap=jpeg_std_error) sends every call of
// those functions, OpenCV's included, here; each creates the codec's state as
// the real function does, with codec_messages.h's handlers.
#include "codec_messages/codec_messages.h"

extern "C" {

png_structp __real_png_create_read_struct(png_const_charp, png_voidp, png_error_ptr, png_error_ptr);
png_structp __real_png_create_write_struct(png_const_charp, png_voidp, png_error_ptr, png_error_ptr);
struct jpeg_error_mgr* __real_jpeg_std_error(struct jpeg_error_mgr*);

png_structp __wrap_png_create_read_struct(png_const_charp version, png_voidp errorData, png_error_ptr, png_error_ptr) {
    return __real_png_create_read_struct(version, errorData, quenlar::pngError, quenlar::pngWarning);
}

png_structp __wrap_png_create_write_struct(png_const_charp version, png_voidp errorData, png_error_ptr, png_error_ptr) {
    return __real_png_create_write_struct(version, errorData, quenlar::pngWriteError, quenlar::pngWriteWarning);
}

struct jpeg_error_mgr* __wrap_jpeg_std_error(struct jpeg_error_mgr* errors) {
    __real_jpeg_std_error(errors);
    quenlar::quietJpegMessages(errors);
    return errors;
}

}  // extern "C"
