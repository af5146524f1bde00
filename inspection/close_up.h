// The close-up of findcircles: the accepted disc square resized, brightened by a
// fixed gamma curve, sharpened and captioned.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace quenlar {

// Side of the close-up, 2 * halfSize. A halfSize of zero or less, or from 2^30
// on, where the doubled value leaves the positive 32-bit range, raises an OpenCV
// error, as a resize to a non-positive side does.
int closeUpSide(std::int32_t halfSize);

// Makes the close-up from the one-channel disc square: INTER_AREA resize to
// side x side, gamma 1 / (log10(150) / log10(60)) on the unit range, 3x3
// sharpening, then two light-grey boxes with the captions in black. Releases the
// caller's handle on the square once it is resized.
cv::Mat makeCloseUp(cv::Mat& discSquare, int side, const std::string& caption1,
                    const std::string& caption2);

}  // namespace quenlar
