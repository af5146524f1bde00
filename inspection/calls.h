// The three inspection calls behind the exports of the same names, each its
// steps in order with the stage that is its own: findcircles.cpp (the
// close-up), getscore.cpp (the sharpness score), getstruct1.cpp (the circle
// overlay). The disc search they share is disc_locator.h.
#pragma once

#include "disc_locator.h"
#include "observer.h"
#include "quenlar.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quenlar {

// Sets all 32 bytes of `record`, padding included, then the initial values:
// status -1, score -1.0, reserved zero, radius -1.
inline void resetRecord(InspectionResult& record) {
    std::memset(&record, 0, sizeof record);
    record.status = -1;
    record.score = -1.0;
    record.radius = -1;
}

// The arguments of one findcircles call, null paths and captions already empty.
struct FindcirclesRequest {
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
// With `shared`, the call goes on from the settings-free steps that `shared`
// ran on request.imagePath with request's margins: every file, log line and
// record value is the one the call gives alone, an error of the shared steps
// included.
void findcircles(const FindcirclesRequest& request, InspectionResult& record, CallObserver& observer = unobserved(),
                 const SharedFrames* shared = nullptr);

// Side of the close-up, 2 * halfSize. A halfSize of zero or less, or from 2^30
// on, where the doubled value leaves the positive 32-bit range, raises an OpenCV
// error, as a resize to a non-positive side does.
int closeUpSide(std::int32_t halfSize);

// Makes the close-up from the one-channel disc square: INTER_AREA resize to
// side x side, gamma 1 / (log10(150) / log10(60)) on the unit range, 3x3
// sharpening, then two light-grey boxes with the captions in black. Releases the
// caller's handle on the square once it is resized.
cv::Mat makeCloseUp(cv::Mat& discSquare, int side, const std::string& caption1, const std::string& caption2);

// The arguments of one getscore call, a null path already empty.
struct GetscoreRequest {
    std::string imagePath;
    std::string outputPath;
    std::int32_t captionNumber;
    std::int32_t cropX;
    std::int32_t cropY;
};

// Runs getscore on `record`, which holds the initial values: locates the disc in
// the flipped colour frame, scores it, writes the captioned square, and only then
// sets `status` 1 and `score`. Errors pass out to the caller, which drops them.
// `shared` as for findcircles: the same file and record as alone, an error of
// the shared steps included (it passes out).
void getscore(const GetscoreRequest& request, InspectionResult& record, CallObserver& observer = unobserved(),
              const SharedFrames* shared = nullptr);

// Mean over the square of min(255, min(255, |dI/dx|) + min(255, |dI/dy|)) of the
// blue channel, with 3x3 Sobel derivatives. The square is read as a window of its
// frame, so the derivatives at its edges see the frame's pixels beyond them.
double sharpnessScore(const cv::Mat& discSquare);

// Draws the score text at (100, 50) and the decimal captionNumber at (100, 150),
// red, on the square itself (and so on the frame under it), after telling
// `observer` the area they cover.
void drawScoreCaptions(cv::Mat& discSquare, double score, std::int32_t captionNumber,
                       CallObserver& observer = unobserved());

// Runs getStruct1: loads the photograph at `imagePath`, searches circles of
// radius 390 to 460 in its smoothed grey, draws each (drawCircles) and writes it
// to `outputPath`. Errors pass out; a photograph that cannot be read raises
// before anything is written.
void getStruct1(const std::string& imagePath, const std::string& outputPath);

// Draws each circle on `photograph` (outline red, centre ring of radius 2), its
// centre and radius truncated toward zero.
void drawCircles(cv::Mat& photograph, const std::vector<cv::Vec3f>& circles);

}  // namespace quenlar
