/*
 * Turns a batch's output images into small JPEG copies under the output folder. ensureThumbnail
 * compares file times and decodes the image only when its copy is absent or older, then passes the
 * pixels to writeThumbnail, which a caller holding them can also enter directly. thumbnailJpeg
 * encodes in memory, so a failed encoding leaves nothing on disk; its empty result becomes false
 * for the caller.
 */
#include "thumbnails.h"

#include "atomic_file.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

namespace inspect {

namespace fs = std::filesystem;

namespace {

constexpr int jpegQuality = 80;

std::string thumbnailPath(const std::string& outDir, const std::string& outputName) {
    return (fs::path(outDir) / thumbnailName(outputName)).string();
}

}  // namespace

std::string thumbnailName(const std::string& outputName) {
    return (fs::path(thumbnailFolder) / fs::path(outputName).replace_extension(".jpg")).string();
}

std::vector<unsigned char> thumbnailJpeg(const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    if (image.empty() || image.depth() != CV_8U) return bytes;
    try {
        cv::Mat small = image;
        const int longSide = std::max(image.cols, image.rows);
        if (longSide > thumbnailLongSide) {
            const double scale = static_cast<double>(thumbnailLongSide) / longSide;
            // An image of 1600 x 1400 has scale 0.1 and becomes 160 x 140. A strip of 4000 x 10
            // has scale 0.04, whose 0.4 rows round to 0; the lower bound of 1 keeps the size valid
            // for resize.
            const cv::Size size(std::max(1, static_cast<int>(std::lround(image.cols * scale))),
                                std::max(1, static_cast<int>(std::lround(image.rows * scale))));
            cv::resize(image, small, size, 0, 0, cv::INTER_AREA);
        }
        // JPEG holds no alpha. The channel count changes, so OpenCV gives small new pixels and the
        // caller's image, which small may still share, stays as it was.
        if (small.channels() == 4) cv::cvtColor(small, small, cv::COLOR_BGRA2BGR);
        if (!cv::imencode(".jpg", small, bytes, {cv::IMWRITE_JPEG_QUALITY, jpegQuality})) bytes.clear();
    } catch (const std::exception&) {
        bytes.clear();
    }
    return bytes;
}

bool writeThumbnail(const std::string& outDir, const std::string& outputName, const cv::Mat& image) {
    const std::vector<unsigned char> jpeg = thumbnailJpeg(image);
    if (jpeg.empty()) return false;
    std::error_code ignored;
    // The error can be dropped because a missing folder makes the write below fail.
    fs::create_directories(fs::path(outDir) / thumbnailFolder, ignored);
    std::string problem;  // a thumbnail that cannot be written is counted, not explained
    return writeFileAtomically(thumbnailPath(outDir, outputName),
                               std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()), Flush::none,
                               problem);
}

bool ensureThumbnail(const std::string& outDir, const std::string& outputName) {
    const fs::path source = fs::path(outDir) / outputName;
    std::error_code error;
    const auto sourceTime = fs::last_write_time(source, error);
    if (error) return false;
    const auto thumbnailTime = fs::last_write_time(thumbnailPath(outDir, outputName), error);
    // An absent thumbnail sets error and is made; equal times count as up to date.
    if (!error && thumbnailTime >= sourceTime) return true;
    cv::Mat image;
    try {
        // Grey outputs stay grey: a third of the work of a colour decode.
        image = cv::imread(source.string(), cv::IMREAD_ANYCOLOR);
    } catch (const std::exception&) {
        return false;
    }
    // imread reports an undecodable file by an empty image, which ends here as false.
    return writeThumbnail(outDir, outputName, image);
}

}  // namespace inspect
