// Writing an image file: every image the library writes goes through here.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace quenlar {

// Writes `image` to `path` as cv::imwrite does, with the format its extension
// names and the encoder's defaults, and with cv::imwrite's outcomes: what it
// raises (no writer for the extension, an empty path, an empty image) is raised,
// and a write that cannot be made (missing folder, no permission, full disk, I/O
// error) returns false. The new file replaces the destination all at once (see
// replaceFileContents), so a write that fails leaves the earlier file as it was.
bool writeImageFile(const std::string& path, const cv::Mat& image);

}  // namespace quenlar
