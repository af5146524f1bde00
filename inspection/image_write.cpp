#include "image_write.h"

#include "file_replace.h"

#include <opencv2/imgcodecs.hpp>

#include <exception>
#include <stdexcept>
#include <vector>

namespace quenlar {

bool tryWriteImage(const std::string& path, const cv::Mat& image) {
    // cv::imwrite raises these before it opens any file.
    if (image.empty() || !cv::haveImageWriter(path)) return cv::imwrite(path, image);

    // The whole path as the extension text: the encoder is chosen from what
    // follows its last '.', exactly as cv::imwrite chooses it, and writes the
    // same bytes into memory.
    std::vector<unsigned char> bytes;
    bool encoded = false;
    try {
        encoded = cv::imencode(path, image, bytes);
    } catch (const std::exception&) {
        encoded = false;
    }
    if (encoded) return replaceFileContents(path, bytes.data(), bytes.size());

    // The encoder refused in memory what cv::imwrite might still raise on, return
    // false on or write (an encoder that only writes through a file, with no
    // room for its scratch file). cv::imwrite itself gives the outcome, writing
    // into the temporary file.
    return replaceFileWith(path, [&image](const std::string& target) { return cv::imwrite(target, image); });
}

void writeImageOrThrow(const std::string& path, const cv::Mat& image) {
    if (!tryWriteImage(path, image)) {
        throw std::runtime_error("image not written");
    }
}

}  // namespace quenlar
