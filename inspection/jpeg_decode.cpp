#include "jpeg_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <limits>

#include <jpeglib.h>

namespace quenlar {

namespace {

// libjpeg's error manager with the place to jump back to: an error, and every
// warning too, ends this decoder's attempt without a word, so that the file
// goes to cv::imread, whose decoder tells the messages as it always has.
struct ErrorTrap {
    jpeg_error_mgr errors;
    std::jmp_buf back;
};

[[noreturn]] void giveUp(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->back, 1); }

// Level -1 is a warning (libjpeg goes on after it, with pixels that may be
// guessed); levels 0 and up are trace messages, which change nothing.
void giveUpOnWarning(j_common_ptr cinfo, int level) {
    if (level < 0) giveUp(cinfo);
}

void sayNothing(j_common_ptr) {}

// cv::imread refuses an image wider or taller than OPENCV_IO_MAX_IMAGE_WIDTH
// or _HEIGHT or with more pixels than OPENCV_IO_MAX_IMAGE_PIXELS, which OpenCV
// reads from the environment once, by default 2^20, 2^20 and 2^30. With any
// of them set, now or at the first photograph, every size is left to imread.
bool imageLimitsSet() {
    const auto set = [] {
        return std::getenv("OPENCV_IO_MAX_IMAGE_WIDTH") != nullptr ||
               std::getenv("OPENCV_IO_MAX_IMAGE_HEIGHT") != nullptr ||
               std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS") != nullptr;
    };
    static const bool atFirstPhotograph = set();
    return atFirstPhotograph || set();
}

bool withinDefaultLimits(JDIMENSION width, JDIMENSION height) {
    return width > 0 && height > 0 && width <= (1u << 20) && height <= (1u << 20) &&
           std::uint64_t{width} * height <= (std::uint64_t{1} << 30);
}

// Only what OpenCV's decoder turns into BGR by libjpeg's YCbCr-to-RGB
// conversion and nothing else: three components that libjpeg reads as YCbCr
// (from the JFIF or Adobe marker or the component ids, as it does for
// OpenCV), and no APP1 segment, so that imread has no EXIF orientation to
// apply (it reads the first APP1 segment as EXIF, whatever it holds).
bool takes(const jpeg_decompress_struct& cinfo) {
    if (cinfo.num_components != 3 || cinfo.jpeg_color_space != JCS_YCbCr) return false;
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) return false;
    }
    return true;
}

bool allocate(cv::Mat& image, JDIMENSION width, JDIMENSION height) noexcept {
    try {
        image.create(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
        return true;
    } catch (...) {
        return false;
    }
}

// Decodes into `image` as OpenCV's decoder does: the defaults of
// jpeg_read_header (the accurate integer DCT, fancy upsampling, block
// smoothing of progressive scans), APP1 segments saved, the scale 1/1, every
// scanline read and the decompression finished, which reads on to the end of
// the image, with the one change of libjpeg's own output order, B, G, R,
// instead of R, G, B swapped afterwards. Only trivially destructible objects
// live here, as the jump back from libjpeg requires.
bool decodeInto(const unsigned char* bytes, std::size_t size, cv::Mat& image) {
    if (size > std::numeric_limits<unsigned long>::max()) return false;
    jpeg_decompress_struct cinfo;
    ErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.errors);
    trap.errors.error_exit = giveUp;
    trap.errors.emit_message = giveUpOnWarning;
    trap.errors.output_message = sayNothing;
    if (setjmp(trap.back) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    jpeg_calc_output_dimensions(&cinfo);
    if (!takes(cinfo) || imageLimitsSet() || !withinDefaultLimits(cinfo.output_width, cinfo.output_height) ||
        !allocate(image, cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.out_color_components = 3;
    jpeg_start_decompress(&cinfo);
    constexpr int kRowsAtOnce = 16;
    JSAMPROW rows[kRowsAtOnce];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsAtOnce, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = image.ptr<unsigned char>(static_cast<int>(first + i));
        if (jpeg_read_scanlines(&cinfo, rows, count) == 0) giveUp(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool hasJpegSignature(const unsigned char* bytes, std::size_t size) {
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<cv::Mat> decodeJpeg(const unsigned char* bytes, std::size_t size) {
    cv::Mat image;
    if (!hasJpegSignature(bytes, size) || !decodeInto(bytes, size, image)) return std::nullopt;
    return image;
}

}  // namespace quenlar
