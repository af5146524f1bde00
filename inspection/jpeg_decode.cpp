#include "jpeg_decode.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <limits>
#include <vector>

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
// (from the JFIF or Adobe marker or the component ids, as it does for OpenCV).
bool takes(const jpeg_decompress_struct& cinfo) {
    return cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr;
}

// The first APP1 segment libjpeg saved, which OpenCV's decoder reads as EXIF
// whatever it holds, or null.
jpeg_saved_marker_ptr firstApp1(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) return marker;
    }
    return nullptr;
}

// cv::imread's turn of an image by the EXIF orientation (1 to 8; anything
// else leaves it as it is), step for step as OpenCV's loader does it.
void turnAsImread(int orientation, cv::Mat& image) {
    switch (orientation) {
        case 2: cv::flip(image, image, 1); break;
        case 3: cv::flip(image, image, -1); break;
        case 4: cv::flip(image, image, 0); break;
        case 5: cv::transpose(image, image); break;
        case 6:
            cv::transpose(image, image);
            cv::flip(image, image, 1);
            break;
        case 7:
            cv::transpose(image, image);
            cv::flip(image, image, -1);
            break;
        case 8:
            cv::transpose(image, image);
            cv::flip(image, image, 0);
            break;
        default: break;
    }
}

// A probe for OpenCV's own reading of the EXIF orientation: a 16 x 24 grey
// JPEG of six flat 8 x 8 blocks of six levels, which each of the eight turns
// leaves as an image of its own.
const std::vector<unsigned char>& probe() {
    static const std::vector<unsigned char> bytes = [] {
        cv::Mat blocks(24, 16, CV_8UC1);
        for (int block = 0; block < 6; ++block) {
            blocks(cv::Rect(8 * (block % 2), 8 * (block / 2), 8, 8)).setTo(cv::Scalar(10 + 45 * block));
        }
        std::vector<unsigned char> encoded;
        cv::imencode(".jpg", blocks, encoded, {cv::IMWRITE_JPEG_QUALITY, 100});
        return encoded;
    }();
    return bytes;
}

// The orientation by which cv::imread turns a JPEG whose first APP1 segment
// holds `data`: the probe, given that segment, is decoded by cv::imdecode,
// which reads and applies it as imread does, and the turn that gives the
// same image is the answer. 0 when no turn does (the probe failing to decode)
// or anything fails on the way.
int orientationReadByOpenCv(const unsigned char* data, unsigned int length) noexcept try {
    const std::vector<unsigned char>& upright = probe();
    std::vector<unsigned char> tagged(upright.begin(), upright.begin() + 2);  // SOI
    const unsigned int segment = length + 2;
    tagged.insert(tagged.end(), {0xFF, JPEG_APP0 + 1, static_cast<unsigned char>(segment >> 8),
                                 static_cast<unsigned char>(segment & 0xFF)});
    tagged.insert(tagged.end(), data, data + length);
    tagged.insert(tagged.end(), upright.begin() + 2, upright.end());
    static const cv::Mat plain = cv::imdecode(upright, cv::IMREAD_GRAYSCALE);
    const cv::Mat turned = cv::imdecode(tagged, cv::IMREAD_GRAYSCALE);
    if (plain.empty() || turned.empty()) return 0;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        cv::Mat candidate = plain.clone();
        turnAsImread(orientation, candidate);
        if (candidate.size() == turned.size() && cv::norm(candidate, turned, cv::NORM_INF) == 0) return orientation;
    }
    return 0;
} catch (...) {
    return 0;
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
// instead of R, G, B swapped afterwards. Sets `orientation` to the EXIF
// orientation imread applies (1 without an APP1 segment). Only trivially
// destructible objects live here, as the jump back from libjpeg requires.
bool decodeInto(const unsigned char* bytes, std::size_t size, cv::Mat& image, int& orientation) {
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
    if (!takes(cinfo) || imageLimitsSet() || !withinDefaultLimits(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const jpeg_saved_marker_ptr app1 = firstApp1(cinfo);
    orientation = app1 == nullptr ? 1 : orientationReadByOpenCv(app1->data, app1->data_length);
    if (orientation == 0 || !allocate(image, cinfo.output_width, cinfo.output_height)) {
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
    int orientation = 1;
    if (!hasJpegSignature(bytes, size) || !decodeInto(bytes, size, image, orientation)) return std::nullopt;
    turnAsImread(orientation, image);
    return image;
}

}  // namespace quenlar
