// Share of white bytes in an image region after binarising it at grey level 60.
#pragma once

#include <opencv2/core.hpp>

namespace quenlar {

// Binarises `image` at 60 (strictly greater becomes 255) into a working copy and
// returns the share of its bytes that came out 255: every byte of every row,
// cols x channels of them, over rows x cols x channels. An image with no
// elements gives NaN. The caller's pixels are never written. OpenCV errors of
// the binarisation pass out unchanged.
double whitePixelRatio(cv::Mat image);

}  // namespace quenlar
