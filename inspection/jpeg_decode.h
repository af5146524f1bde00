// JPEG photographs decoded by libjpeg straight into BGR: the same library,
// the same settings and so the same pixels as cv::imread(path, IMREAD_COLOR),
// without OpenCV's row-by-row RGB-to-BGR pass, and for the forms this decoder
// takes only.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <optional>

namespace quenlar {

// True when `bytes` start as OpenCV's JPEG decoder's signature does (FF D8 FF).
bool hasJpegSignature(const unsigned char* bytes, std::size_t size);

// The whole JPEG file `bytes` decoded as 8-bit BGR and turned by its EXIF
// orientation as cv::imread turns it (read from the first APP1 segment by
// OpenCV's own EXIF reader), or nothing when this decoder leaves the file to
// cv::imread: anything but a three-component YCbCr image (grey, CMYK, YCCK,
// RGB), a size at which imread's limits could apply, and every libjpeg
// warning or error (a file cut short, damaged data), so that imread decodes
// it again and its messages reach the listeners as they always have. What it
// returns is what imread returns for the same file, pixel for pixel.
std::optional<cv::Mat> decodeJpeg(const unsigned char* bytes, std::size_t size);

}  // namespace quenlar
