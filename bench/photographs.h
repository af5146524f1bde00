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

}  // namespace bench
