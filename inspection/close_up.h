// The close-up of findcircles: the accepted disc square resized, brightened by a
// fixed gamma curve, sharpened and captioned, and the whole findcircles call
// around it.
#pragma once

#include "disc_locator.h"
#include "quenlar.h"
#include "written_images.h"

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

// The arguments of one findcircles call, null paths and captions already empty.
struct CloseUpRequest {
    std::string imagePath;
    std::string outputPath;
    std::string framePath;
    std::int32_t saveFrame;
    std::string caption1;
    std::string caption2;
    std::int32_t cropX;
    std::int32_t cropY;
    std::int32_t halfSize;
};

// Runs findcircles on `record`, which holds the initial values: locates the disc,
// makes and writes the close-up, saves the frame where asked, and sets `radius`
// on acceptance and `status` 1 last. Errors from the grey conversion on are
// answered through the failure log and leave the record as it then stands;
// errors before it (loading, margins, flip) pass out to the caller.
// With `shared`, the call goes on from the settings-free locator steps that
// `shared` ran on request.imagePath with request's margins: every file, log line
// and record value is the one the call gives alone, an error of the shared steps
// included. `written`, when given, receives the close-up and the frame whose
// files it wrote; `trace` the searches and where the call ended.
void findDiscCloseUp(const CloseUpRequest& request, InspectionResult& record,
                     const SharedSearch* shared = nullptr, WrittenImages* written = nullptr,
                     CallTrace* trace = nullptr);

}  // namespace quenlar
