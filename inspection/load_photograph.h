// Reading a photograph from its file: the first stage of every call.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace quenlar {

// Reads the photograph at `path` as 8-bit BGR, with the pixels, the failures
// and the codec's messages of cv::imread(path, cv::IMREAD_COLOR). A file that
// is missing or that OpenCV cannot or will not decode (a header claiming more
// pixels than it accepts, say) gives an empty image rather than an error.
cv::Mat loadPhotograph(const std::string& path);

}  // namespace quenlar
