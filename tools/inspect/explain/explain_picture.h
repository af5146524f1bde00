// The explain picture: the photograph as taken, with every circle the searches
// found drawn on it, each call's chosen circle and its disc square marked (green
// when its white-pixel ratio was accepted, red when not, orange when the square
// left the frame) and the ratio printed beside the square. The frame the
// margins leave is outlined.
#pragma once

#include "quenlar_stages.h"

#include <opencv2/core.hpp>

#include <cstdint>

namespace inspect {

// At the photograph's own size; empty when the photograph could not be read.
cv::Mat explainPicture(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY);

// The same drawn on the photograph scaled down (pixel-area averaging) so that its
// long side is at most `longSide`, with lines of that size and, below 600
// pixels, no labels: for the report's thumbnails, made from the photograph in
// memory.
cv::Mat explainThumbnail(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, int longSide);

}  // namespace inspect
