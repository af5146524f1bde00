#include "photographs.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace testing_support {

cv::Mat drawPhotograph(cv::Size size, const std::vector<Disc>& discs, int background,
                       double noise, unsigned seed) {
    cv::Mat photograph(size, CV_16SC3, cv::Scalar::all(background));
    for (const Disc& disc : discs) {
        cv::circle(photograph, disc.centre, disc.radius, cv::Scalar::all(disc.level), cv::FILLED,
                   cv::LINE_AA);
    }
    if (noise > 0) {
        cv::Mat grain(size, CV_16SC3);
        cv::RNG rng(seed);
        rng.fill(grain, cv::RNG::NORMAL, 0, noise);
        photograph += grain;
    }
    cv::Mat bytes;
    photograph.convertTo(bytes, CV_8UC3);
    return bytes;
}

cv::Mat oneDiscPhotograph() { return drawPhotograph({1600, 1400}, {{{800, 700}, 600, 230}}); }

cv::Mat retryDiscPhotograph() {
    return drawPhotograph({3400, 1400}, {{{800, 700}, 560, 230}, {{2550, 700}, 660, 50}});
}

cv::Mat dimDiscPhotograph() { return drawPhotograph({1600, 1400}, {{{800, 700}, 600, 50}}); }

cv::Mat emptyPhotograph() { return drawPhotograph({1600, 1400}, {}); }

cv::Mat edgeDiscPhotograph() { return drawPhotograph({1600, 1400}, {{{560, 700}, 600, 230}}); }

cv::Mat smallDiscPhotograph(unsigned seed) { return drawPhotograph({1300, 1200}, {{{650, 600}, 560, 230}}, 20, 6.0, seed); }

cv::Mat withWhiteMargins(const cv::Mat& photograph, int left, int top) {
    cv::Mat padded(photograph.rows + top, photograph.cols + left, photograph.type(),
                   cv::Scalar::all(255));
    photograph.copyTo(padded(cv::Rect(left, top, photograph.cols, photograph.rows)));
    return padded;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    return cv::countNonZero(difference.reshape(1)) == 0;
}

std::string saveImage(const std::string& path, const cv::Mat& image) {
    EXPECT_TRUE(cv::imwrite(path, image)) << path;
    return path;
}

}  // namespace testing_support
