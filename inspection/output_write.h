// Writing a requested output image.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace quenlar {

// Writes `image` to `path` in the format its extension names, with the encoder's
// defaults. A write that raises (no writer for the extension, empty path) passes
// the error on; a write that returns false (missing folder, no permission, full
// disk) raises std::runtime_error, so a requested file that was not written is
// never reported as a success.
void writeOutput(const std::string& path, const cv::Mat& image);

}  // namespace quenlar
