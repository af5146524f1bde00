// libpng's and libjpeg's messages (warnings on a damaged file, errors before
// a decode gives up) go to the handlers here instead of the codecs' own, which
// print them on stderr. By default the handlers keep them to themselves; a
// program that wants them (quenlar-inspect, for its `damaged` warning) sets a
// listener. How the codecs are made to use the handlers depends on how they are
// linked: codec_hooks_wrapped.cpp for codecs linked in statically (the jar's
// natives, the DLLs, quenlar-inspect.exe), the command line's own
// codec_hooks_shared.cpp for the system's shared codecs.
#pragma once

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <png.h>

namespace quenlar {

// Called with each message's text, on the thread that decodes.
using CodecListener = void (*)(const char* message);
void setCodecListener(CodecListener listener);

// libpng's handlers: a warning is told and decoding goes on; an error is told
// and jumps back to where the caller set png_jmpbuf, as libpng's own does.
[[noreturn]] void pngError(png_structp png, png_const_charp message);
void pngWarning(png_structp png, png_const_charp message);
// The same for writing, whose failures the writer reports itself: nothing is told.
[[noreturn]] void pngWriteError(png_structp png, png_const_charp message);
void pngWriteWarning(png_structp png, png_const_charp message);

// Puts libjpeg's message handlers of `errors` (after jpeg_std_error) in place
// of the ones that print. Its error_exit is left as it is: the decoder's own
// (OpenCV's jumps back) or libjpeg's, which ends the process.
void quietJpegMessages(jpeg_error_mgr* errors);

}  // namespace quenlar
