#include "load_photograph.h"

#include "jpeg_decode.h"
#include "png_decode.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace quenlar {
namespace {

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Files larger than this are left to cv::imread unread.
constexpr long kLargestRead = 1L << 30;

// The whole file at `path`, opened as OpenCV's readers open it (a narrow
// fopen on every system); false when it cannot be opened or read, or is
// empty or too large.
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const long size = std::ftell(file.get());
    if (size <= 0 || size > kLargestRead || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return false;
    }
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() && std::fgetc(file.get()) == EOF;
}

}  // namespace

cv::Mat loadPhotograph(const std::string& path) {
    try {
        // The common forms are decoded here, faster; every other file, and
        // one that cannot be read, is cv::imread's.
        std::vector<std::uint8_t> bytes;
        cv::Mat image;
        if (readFile(path, bytes)) {
            if (decodePng(bytes, image)) {
                return image;
            }
            if (auto decoded = decodeJpeg(bytes.data(), bytes.size())) {
                return std::move(*decoded);
            }
        }
        return cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

}  // namespace quenlar
