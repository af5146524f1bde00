// The fast path of loading a PNG photograph: the common forms decoded with
// libdeflate's inflate, giving the pixels cv::imread(path, cv::IMREAD_COLOR)
// gives, byte for byte.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace quenlar {

// Decodes the PNG file `file` into `image` (8-bit BGR) and returns
// true when it is one of the forms this decoder takes and libpng, as OpenCV
// runs it, would read it without a warning or an error: 8-bit grey, grey with
// alpha, RGB or RGBA, not interlaced, every chunk's CRC, the zlib header and
// its Adler-32 sound, the image data ending exactly where the last IDAT does,
// IEND the last chunk and the end of the file, no chunk but the few harmless
// ones listed in png_decode.cpp, within OpenCV's and libpng's size limits.
// Alpha is dropped and grey copied to the three channels, as OpenCV's reader
// does for cv::IMREAD_COLOR. Returns false, with `image` left unspecified,
// for every other file: the caller then reads it with cv::imread, which
// decodes it, fails or tells libpng's warnings as it always does. The image
// data is joined in place, over the chunks' headers: a PNG file's bytes after
// its signature may be changed.
bool decodePng(std::vector<std::uint8_t>& file, cv::Mat& image);

}  // namespace quenlar
