#include "output_write.h"

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

#include <stdexcept>

namespace quenlar {

void writeOutput(const std::string& path, const cv::Mat& image) {
    if (!cv::imwrite(path, image)) {
        throw std::runtime_error("image not written");
    }
    // OpenCV's WebP writer reports success even when it could not create the
    // file (a missing folder, say); a write is only done when the file is there.
    struct stat written;
    if (::stat(path.c_str(), &written) != 0) {
        throw std::runtime_error("image not written");
    }
}

}  // namespace quenlar
