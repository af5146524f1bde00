// What the image files a call wrote must hold.
#pragma once

#include "resolved_call.h"

#include <opencv2/core.hpp>

namespace fuzz {

// Decodes the file at `path` into `image`, reusing its buffer: under
// AddressSanitizer every fresh large block costs its pages' faults, and the
// checks decode a few megabytes for every input.
const cv::Mat& decoded(const char* path, int flags, cv::Mat& image);

// The saved frame: the size of the margin view and, in a lossless format,
// exactly the smoothed grey frame.
void checkFrameFile(const Call& call);

// An image at `path` that decodes to `size`, with `channels` channels where the
// format keeps them (PNG, TIFF). `what` names it in the failure.
void checkImageFile(const OutputPath& path, cv::Size size, int channels, const char* what);

}  // namespace fuzz
