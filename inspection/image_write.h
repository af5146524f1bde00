// Writing the library's images: every image it writes goes through one of the
// two writers here, which differ only in what a write that cannot be made does.
// Both write `image` to `path` as cv::imwrite does, in the format its extension
// names with the encoder's defaults, and raise what cv::imwrite raises (no
// writer for the extension, an empty path, an empty image). The new file
// replaces the destination all at once (see replaceFileContents), so a write
// that fails leaves the earlier file as it was.
#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace quenlar {

// For files a call writes on the side (the frame of a failed search, the
// overlay): a write that cannot be made (missing folder, no permission, full
// disk, I/O error) returns false, as cv::imwrite does.
bool tryWriteImage(const std::string& path, const cv::Mat& image);

// For a requested output: a write that cannot be made raises
// std::runtime_error, so a requested file that was not written is never
// reported as a success.
void writeImageOrThrow(const std::string& path, const cv::Mat& image);

}  // namespace quenlar
