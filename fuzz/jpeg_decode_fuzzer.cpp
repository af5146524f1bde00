// libFuzzer target: the fast JPEG decoder and loading a photograph against
// cv::imread of the same file. The input is the file. Loading must give
// imread's pixels byte for byte or fail where imread fails, and the fast
// decoder, where it decodes at all, must give them too, for a file that
// imread reads.
#include "fuzz_support.h"

#include "jpeg_decode.h"
#include "load_photograph.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

std::string folder;

// The largest frame any SOF segment in `data` claims, in pixels. Bytes that
// only look like a segment count too: it bounds what a decoder could allocate.
std::uint64_t largestFrame(const std::uint8_t* data, std::size_t size) {
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i + 8 < size; ++i) {
        const std::uint8_t marker = data[i + 1];
        if (data[i] != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC) {
            continue;
        }
        const std::uint64_t height = (data[i + 5] << 8) | data[i + 6];
        const std::uint64_t width = (data[i + 7] << 8) | data[i + 8];
        if (width * height > largest) largest = width * height;
    }
    return largest;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty();
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace

// The fast decoder leaves every size to imread while one of OpenCV's size
// limits is set in the environment, as the fuzz run sets it for the other
// targets: this one restarts without it and skips, itself, the files whose
// frames would take more than 4 megapixels.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
    if (std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS") != nullptr) {
        ::unsetenv("OPENCV_IO_MAX_IMAGE_PIXELS");
        ::execv("/proc/self/exe", *argv);
        fuzz::fail("cannot restart without OPENCV_IO_MAX_IMAGE_PIXELS");
    }
    cv::setNumThreads(0);
    folder = fuzz::makeWorkFolder("jpeg_decode");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (largestFrame(data, size) > (std::uint64_t{1} << 22)) return 0;
    const std::string path = folder + "/photograph.jpg";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        fuzz::fail("cannot write the photograph");
    }
    cv::Mat expected;
    try {
        expected = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
    }
    if (!samePixels(quenlar::loadPhotograph(path), expected)) fuzz::fail("loadPhotograph differs from cv::imread");
    const auto decoded = quenlar::decodeJpeg(data, size);
    if (decoded) {
        if (expected.empty()) fuzz::fail("the fast decoder decoded a file cv::imread fails on");
        if (!samePixels(*decoded, expected)) fuzz::fail("the fast decoder's pixels differ from cv::imread's");
    }
    return 0;
}
