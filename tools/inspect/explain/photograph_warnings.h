// Warnings on a photograph whose calls may well have succeeded: what makes an
// `ok` untrustworthy, or a row's photograph suspect. Each is a code of
// summary.csv's warnings column, of explain's document and of the report:
//
//   off-edge   an accepted disc's chosen circle does not follow a disc's edge
//              (the disc is larger than the radii looked for, or grain made a
//              circle of its own at the end of the band)
//   grainy     the grain is so strong that the sharpness score measures it more
//              than the disc's edge
//   damaged    the decoder reported a damaged or cut-short file and still gave
//              pixels (decoder_complaints.h)
//   unchecked  a row kept from a summary written before the warnings column,
//              whose photograph was not looked at again
//
// None of them changes a record or a file of the calls: they read the
// photograph the calls read.
#pragma once

#include "quenlar_stages.h"
#include "warning_codes.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace inspect {

// The grain of a grey frame: the deviation of its pixels from their 3x3
// neighbourhood's mean, taken robustly (1.4826 times the median absolute
// residual, scaled to a pixel's own deviation), so that edges, which are few
// pixels, do not count.
double frameGrain(const cv::Mat& grey);

// Sectors the chosen circle is cut into for edgeFollowing, each 10 degrees.
inline constexpr int edgeSectors = 36;

// A sector follows a bright disc's edge when, somewhere within 5 % of the
// radius across the circle, its ring just inside is brighter than its ring just
// outside by at least this many times the grain the two rings show along the
// arc (their deviation), and by at least minEdgeContrast levels. Along an edge
// each ring is one level with grain on it; through grain the contrast is a
// fraction of the rings' deviation; across an edge at a slant each ring holds
// both levels, and its deviation is as large as the contrast. Measured
// (docs/batch.md): every sector of the drawn sound discs follows, sharp or
// blurred, with grain up to 8; circles through grain at the band's end or
// inside a larger disc leave at most 22 % of them following.
inline constexpr double edgeContrastInGrain = 3.0;
inline constexpr double minEdgeContrast = 4.0;

// An accepted circle warns off-edge when fewer than this share of its sectors
// follow an edge.
inline constexpr double offEdgeShare = 0.5;

// The share (0 to 1) of the circle's sectors that follow a bright disc's edge
// in `smoothedFrame`, the frame the circle was found on; sectors outside the
// frame are not counted (1 when none lies inside).
double edgeFollowing(const cv::Mat& smoothedFrame, const cv::Vec3f& circle);

// The part of a disc square's sharpness score that grain alone gives: the mean
// of |dx| + |dy| of the 3x3 Sobel over flat grain of deviation `grain` (in the
// square's blue channel, unsmoothed).
double grainScore(double grain);

// A photograph warns grainy when the grain's part of a score is more than this
// many times what a sound photograph's grain (deviation 8) gives: past it the
// score ranks photographs by their grain, not by their focus. Measured
// (docs/batch.md) on a disc of radius 600: 1.65 without grain, 34.6 with grain
// 6, 45.5 with 8, 99.8 with 20, 117.6 with 25.
inline constexpr double soundGrain = 8.0;
inline constexpr double grainyFactor = 2.0;

// What the photograph's calls show (`traces` with the photograph they keep):
// off-edge for a call whose accepted circle does not follow an edge, grainy
// when the grain of the frame's blue channel passes the bound above. `damaged`
// is the codecs' part, given. Nothing for a photograph that could not be read
// or whose margins leave no frame.
struct WarningMeasures {
    double findcirclesEdge = -1, getscoreEdge = -1;  // edgeFollowing, negative when no disc was accepted
    double grain = -1;                               // of the photograph's blue channel, negative when not measured
};
PhotographWarnings measureWarnings(const quenlar::PairTrace& traces, std::int32_t cropX, std::int32_t cropY,
                                   bool damaged, WarningMeasures* measures = nullptr);

}  // namespace inspect
