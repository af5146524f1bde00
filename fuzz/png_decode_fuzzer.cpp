// libFuzzer target: the PNG fast path against cv::imdecode and libpng on
// mutated files. Where the fast path takes a file, libpng must read it without
// a word and imdecode must give the same pixels, byte for byte; where it does
// not, nothing is compared (loading then is imread's own).
//
// Input: one byte of options, then the file. Bit 0 of the options mends the
// CRC of every whole chunk first, so that mutations inside chunks reach the
// checks past the CRC's.
#include "fuzz_support.h"
#include "libpng_reading.h"
#include "png_decode.h"

#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

void mendCrcs(std::vector<std::uint8_t>& file) {
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = bigEndian32(&file[at]);
        if (length > file.size() - at - 12) return;
        const uLong crc = crc32(0, &file[at + 4], uInt(length + 4));
        for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = std::uint8_t(crc >> (24 - 8 * i));
        at += 12 + std::size_t{length};
    }
}

// OpenCV's limit of this run (fuzz_support's settleOpenCv), which OpenCV read
// as it loaded; the fast path, which reads the setting per file, finds none.
constexpr std::uint64_t kOpenCvPixelLimit = 4194304;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    fuzz::settleOpenCv(*argv);
    unsetenv("OPENCV_IO_MAX_IMAGE_PIXELS");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + 24) return 0;
    std::vector<std::uint8_t> file(data + 1, data + size);
    if (data[0] & 1) mendCrcs(file);
    // Images above OpenCV's limit of this run are refused by imdecode only.
    if (std::uint64_t{bigEndian32(&file[16])} * bigEndian32(&file[20]) > kOpenCvPixelLimit) return 0;

    cv::Mat decoded;
    std::vector<std::uint8_t> decoderCopy = file;
    if (!quenlar::decodePng(decoderCopy, decoded)) return 0;
    const testing_support::LibpngReading libpng = testing_support::readWithLibpng(file.data(), file.size());
    if (libpng.failed || !libpng.messages.empty()) {
        fuzz::fail("the fast path took a file libpng " + std::string(libpng.failed ? "fails on: " : "warns about: ") +
                   libpng.messages.front());
    }
    const cv::Mat expected = cv::imdecode(file, cv::IMREAD_COLOR);
    if (expected.empty() || expected.size() != decoded.size() || expected.type() != decoded.type()) {
        fuzz::fail("the fast path's image differs in size or type from imdecode's");
    }
    for (int y = 0; y < expected.rows; ++y) {
        if (std::memcmp(expected.ptr(y), decoded.ptr(y), expected.cols * expected.elemSize()) != 0) {
            fuzz::fail("the fast path's pixels differ from imdecode's in row " + std::to_string(y));
        }
    }
    return 0;
}
