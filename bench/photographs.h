// Synthetic 8-bit BGR photographs for the benchmarks: bright discs on a dark
// frame with Gaussian grain from a fixed seed, so every run draws the same pixels.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace bench {

struct DrawnDisc {
    cv::Point centre;
    int radius;
    int level;  // grey level of the disc, the same in all three channels
};

// A photograph of `size` on background level 20 with the discs drawn filled and
// anti-aliased, plus grain of deviation 6 from `seed`.
cv::Mat drawPhotograph(cv::Size size, const std::vector<DrawnDisc>& discs, unsigned seed);

// The photograph `quenlar-inspect sample` draws: a disc of level 230 and
// `radius` in the middle of a frame of level 20, with grain of deviation
// `noise` from `seed`, all in floating point before the rounding to 8 bits.
cv::Mat drawSample(cv::Size size, int radius, double noise, unsigned seed);

}  // namespace bench
