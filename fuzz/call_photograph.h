// The photograph a call-fuzzer input describes, drawn with OpenCV and stored
// the way the input says.
#pragma once

#include "call_input.h"

#include <opencv2/core.hpp>

namespace fuzz {

// The drawn frame: 8-bit BGR of the input's size, the background level, the
// discs filled and anti-aliased in order, Gaussian grain (a 256 x 256 tile
// repeated), then the blur. The pixels are valid until the next call.
cv::Mat drawPhotograph(const CallInput& input);

// Puts the photograph file (or the missing file, the folder, ...) at
// photographPathOf(input.file) in the working folder.
void placePhotograph(const CallInput& input);

}  // namespace fuzz
