#include "photographs.h"

#include <opencv2/imgproc.hpp>

namespace bench {

cv::Mat drawPhotograph(cv::Size size, const std::vector<DrawnDisc>& discs, unsigned seed) {
    // Drawn in 16-bit signed so that the grain can push levels below 0 and above
    // 255 before the conversion clamps them.
    cv::Mat photograph(size, CV_16SC3, cv::Scalar::all(20));
    for (const DrawnDisc& disc : discs) {
        cv::circle(photograph, disc.centre, disc.radius, cv::Scalar::all(disc.level), cv::FILLED,
                   cv::LINE_AA);
    }
    cv::Mat grain(size, CV_16SC3);
    cv::RNG rng(seed);
    rng.fill(grain, cv::RNG::NORMAL, 0, 6.0);
    photograph += grain;
    cv::Mat bytes;
    photograph.convertTo(bytes, CV_8UC3);
    return bytes;
}

cv::Mat drawSample(cv::Size size, int radius, double noise, unsigned seed) {
    cv::Mat photograph(size, CV_32FC3, cv::Scalar::all(20));
    cv::circle(photograph, cv::Point(size.width / 2, size.height / 2), radius, cv::Scalar::all(230), cv::FILLED,
               cv::LINE_AA);
    cv::Mat grain(size, CV_32FC3);
    cv::RNG rng(seed);
    rng.fill(grain, cv::RNG::NORMAL, 0, noise);
    photograph += grain;
    cv::Mat bytes;
    photograph.convertTo(bytes, CV_8UC3);
    return bytes;
}

}  // namespace bench
