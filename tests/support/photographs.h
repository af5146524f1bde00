// Synthetic photographs for the tests: bright discs on a dark, slightly noisy frame.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace testing_support {

struct Disc {
    cv::Point centre;
    int radius;
    int level;  // grey level of the disc, the same in all three channels
};

// A BGR photograph of `size` with the discs drawn filled and anti-aliased on a
// background of grey `background`, plus Gaussian noise of deviation `noise`
// from a fixed seed, so that every run draws the same pixels.
cv::Mat drawPhotograph(cv::Size size, const std::vector<Disc>& discs, int background = 20, double noise = 6.0,
                       unsigned seed = 42);

// The photographs the inspection tests share.
cv::Mat oneDiscPhotograph();    // 1600 x 1400, one disc r 600 at (800, 700): accepted at once
cv::Mat retryDiscPhotograph();  // 3400 x 1400, a dim r 660 disc the first search picks, a bright r 560 one
cv::Mat dimDiscPhotograph();    // 1600 x 1400, one dim disc (level 50): the retry finds nothing
cv::Mat emptyPhotograph();      // 1600 x 1400, noise only: no circle
cv::Mat edgeDiscPhotograph();   // 1600 x 1400, a disc whose square reaches past the left edge
// 1300 x 1200, one disc r 560 at the centre with grain from `seed`: accepted at
// once, and quicker to inspect than the photographs above (for batches).
cv::Mat smallDiscPhotograph(unsigned seed = 42);
cv::Mat smallEmptyPhotograph();  // 1300 x 1200, noise only: no circle, as quick as the one above

// `photograph` below white margins, `left` columns on the left and `top` rows on
// top: with those margins cut off, the frame is the photograph itself, and
// anything that looks past the frame's left or top edge sees white.
cv::Mat withWhiteMargins(const cv::Mat& photograph, int left, int top);

// A photograph drawn from radial profiles, for cases that must sit at a constant.
// A disc is a list of bands from its centre outwards; inside a band each channel
// goes linearly from `from` (at the band's inner radius) to `to` (at its outer
// radius). The disc's outer edge is anti-aliased over one pixel against what lies
// below it; later discs lie over earlier ones. Gaussian grain of deviation
// `noise` (fixed seed) is added everywhere except on pixels wholly inside an
// `exact` band, which keep their levels to the unit.
struct Band {
    double outer;
    cv::Scalar from;  // BGR
    cv::Scalar to;
    bool exact = false;
};

struct RadialDisc {
    cv::Point2d centre;
    std::vector<Band> bands;
};

struct Scene {
    cv::Size size;
    cv::Scalar background;  // BGR
    std::vector<RadialDisc> discs;
    double noise = 6.0;
    unsigned seed = 42;
};

// A disc of one colour.
RadialDisc plainDisc(cv::Point2d centre, double radius, cv::Scalar colour);

cv::Mat drawScene(const Scene& scene);

// True when both images have the same size, type and every byte.
bool samePixels(const cv::Mat& a, const cv::Mat& b);

// Writes `image` to `path` and returns the path; fails the test on a false write.
std::string saveImage(const std::string& path, const cv::Mat& image);

}  // namespace testing_support
