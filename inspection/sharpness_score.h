// The sharpness score of getscore: the mean Sobel edge strength of the blue
// channel over the disc square, and the captions drawn on the square.
#pragma once

#include "call_trace.h"

#include <opencv2/core.hpp>

#include <cstdint>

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

}  // namespace quenlar
