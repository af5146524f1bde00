// The sharpness score of getscore: the mean Sobel edge strength of the blue
// channel over the disc square, and the whole getscore call around it.
#pragma once

#include "disc_locator.h"
#include "quenlar.h"
#include "written_images.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace quenlar {

// Mean over the square of min(255, min(255, |dI/dx|) + min(255, |dI/dy|)) of the
// blue channel, with 3x3 Sobel derivatives. The square is read as a window of its
// frame, so the derivatives at its edges see the frame's pixels beyond them.
double sharpnessScore(const cv::Mat& discSquare);

// Draws the score text at (100, 50) and the decimal captionNumber at (100, 150),
// red, on the square itself (and so on the frame under it); `trace`, when given,
// keeps the frame's pixels they cover.
void drawScoreCaptions(cv::Mat& discSquare, double score, std::int32_t captionNumber,
                       CallTrace* trace = nullptr);

// The arguments of one getscore call, a null path already empty.
struct ScoreRequest {
    std::string imagePath;
    std::string outputPath;
    std::int32_t captionNumber;
    std::int32_t cropX;
    std::int32_t cropY;
};

// Runs getscore on `record`, which holds the initial values: locates the disc in
// the flipped colour frame, scores it, writes the captioned square, and only then
// sets `status` 1 and `score`. Errors pass out to the caller, which drops them.
// With `shared`, the call goes on from the settings-free locator steps that
// `shared` ran on request.imagePath with request's margins: the same file and
// record as alone, an error of the shared steps included (it passes out).
// `written`, when given, receives the captioned square once its file is written;
// `trace` the searches and where the call ended.
void scoreDiscSharpness(const ScoreRequest& request, InspectionResult& record,
                        const SharedSearch* shared = nullptr, WrittenImages* written = nullptr,
                        CallTrace* trace = nullptr);

}  // namespace quenlar
