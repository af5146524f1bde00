// The explain picture: the photograph as taken, with every circle the searches
// found drawn on it, each call's chosen circle and its disc square marked (green
// when its white-pixel ratio was accepted, red when not, orange when the square
// left the frame) and the ratio printed beside the square, with the band and
// the side a rejected ratio fell on. The frame the margins leave is outlined.
// With a diagnosis (diagnostics.h): after no circle, the radii looked for as
// two guide circles and the disc found instead; an accepted circle off the
// disc's edge marked; each retry's binarised frame small in a corner with its
// circles; and along its bottom edge a caption: each call, its reason in words
// and what to do.
#pragma once

#include "diagnostics.h"
#include "quenlar_stages.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace inspect {

// Where a picture's labels and insets were drawn: no two of them overlap
// (while there is room in the picture for them).
struct PictureLayout {
    std::vector<cv::Rect> labels;  // each with the outline of its letters
    std::vector<cv::Rect> insets;  // each with its title
};

// At the photograph's own size; empty when the photograph could not be read.
// Fills `layout` when given.
cv::Mat explainPicture(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY,
                       const Diagnosis& diagnosis, PictureLayout* layout = nullptr);

// The same drawn on the photograph scaled down (pixel-area averaging) so that its
// long side is at most `longSide`, with lines of that size and, below 600
// pixels, no labels: for the report's thumbnails, made from the photograph in
// memory.
cv::Mat explainThumbnail(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY, int longSide,
                         const Diagnosis& diagnosis);

}  // namespace inspect
