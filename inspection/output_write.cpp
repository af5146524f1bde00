/*
 * Turns a false return from the image writer into an exception, so callers handle failure one way.
 */
#include "output_write.h"

#include "image_file_write.h"

#include <stdexcept>

namespace quenlar {

void writeOutput(const std::string& path, const cv::Mat& image) {
    if (!writeImageFile(path, image)) {
        throw std::runtime_error("image not written");
    }
}

}  // namespace quenlar
