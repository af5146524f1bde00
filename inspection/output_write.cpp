#include "output_write.h"

#include <opencv2/imgcodecs.hpp>

#include <stdexcept>

namespace quenlar {

void writeOutput(const std::string& path, const cv::Mat& image) {
    if (!cv::imwrite(path, image)) {
        throw std::runtime_error("image not written");
    }
}

}  // namespace quenlar
