#include "codec_messages/codec_messages.h"

#include <atomic>

namespace quenlar {

namespace {

std::atomic<CodecListener> listener{nullptr};

void tell(const char* message) {
    const CodecListener heard = listener.load();
    if (heard != nullptr) heard(message);
}

// libjpeg's message of `cinfo` in words, told.
void tellJpegMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    tell(text);
}

// A warning (level -1) is told and counted as libjpeg's own handler counts it;
// trace messages (levels 0 and up) are dropped.
void emitJpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    tellJpegMessage(cinfo);
    ++cinfo->err->num_warnings;
}

}  // namespace

void setCodecListener(CodecListener heard) { listener.store(heard); }

void pngError(png_structp png, png_const_charp message) {
    tell(message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp message) { tell(message); }

void pngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngWriteWarning(png_structp, png_const_charp) {}

void quietJpegMessages(jpeg_error_mgr* errors) {
    errors->emit_message = emitJpegMessage;
    errors->output_message = tellJpegMessage;
}

}  // namespace quenlar
