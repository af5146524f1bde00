#include "photographs.h"

#include <opencv2/imgproc.hpp>

namespace bench {

namespace {

// Adds Gaussian grain of deviation `noise` from `seed` to `photograph` (of a
// signed or floating type, so that levels may leave 0 to 255) and rounds it to
// 8 bits.
cv::Mat withGrain(cv::Mat photograph, double noise, unsigned seed) {
    cv::Mat grain(photograph.size(), photograph.type());
    cv::RNG rng(seed);
    rng.fill(grain, cv::RNG::NORMAL, 0, noise);
    photograph += grain;
    cv::Mat bytes;
    photograph.convertTo(bytes, CV_8UC3);
    return bytes;
}

}  // namespace

cv::Mat drawPhotograph(cv::Size size, const std::vector<DrawnDisc>& discs, unsigned seed) {
    // Drawn in 16-bit signed so that the grain can push levels below 0 and above
    // 255 before the conversion clamps them.
    cv::Mat photograph(size, CV_16SC3, cv::Scalar::all(20));
    for (const DrawnDisc& disc : discs) {
        cv::circle(photograph, disc.centre, disc.radius, cv::Scalar::all(disc.level), cv::FILLED, cv::LINE_AA);
    }
    return withGrain(photograph, 6.0, seed);
}

cv::Mat drawSample(cv::Size size, int radius, double noise, unsigned seed) {
    cv::Mat photograph(size, CV_32FC3, cv::Scalar::all(20));
    cv::circle(photograph, cv::Point(size.width / 2, size.height / 2), radius, cv::Scalar::all(230), cv::FILLED,
               cv::LINE_AA);
    return withGrain(photograph, noise, seed);
}

}  // namespace bench
