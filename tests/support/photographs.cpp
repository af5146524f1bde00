/*
 * Draws the synthetic photographs the tests use, so that the place, size and brightness of each
 * disc are known exactly. drawPhotograph paints flat discs and is the base of the ready-made
 * pictures; drawScene works pixel by pixel for discs with colour bands and soft edges. Grain comes
 * from a seeded generator, so the same arguments give the same picture.
 */
#include "photographs.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace testing_support {

cv::Mat drawPhotograph(cv::Size size, const std::vector<Disc>& discs, int background, double noise, unsigned seed) {
    // Signed 16-bit samples let grain take a dark pixel below zero: 20 with grain of -24 is -4,
    // and only convertTo clips it to 0.
    cv::Mat photograph(size, CV_16SC3, cv::Scalar::all(background));
    for (const Disc& disc : discs) {
        cv::circle(photograph, disc.centre, disc.radius, cv::Scalar::all(disc.level), cv::FILLED, cv::LINE_AA);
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

// The left disc is bright and spans x from 240 to 1360; the right one is larger but dim, from 1890
// to 3210, so the two do not touch.
cv::Mat retryDiscPhotograph() { return drawPhotograph({3400, 1400}, {{{800, 700}, 560, 230}, {{2550, 700}, 660, 50}}); }

cv::Mat dimDiscPhotograph() { return drawPhotograph({1600, 1400}, {{{800, 700}, 600, 50}}); }

cv::Mat emptyPhotograph() { return drawPhotograph({1600, 1400}, {}); }

// The disc reaches from x = -40, so 40 pixels of it lie beyond the left edge.
cv::Mat edgeDiscPhotograph() { return drawPhotograph({1600, 1400}, {{{560, 700}, 600, 230}}); }

cv::Mat smallDiscPhotograph(unsigned seed) {
    return drawPhotograph({1300, 1200}, {{{650, 600}, 560, 230}}, 20, 6.0, seed);
}

cv::Mat smallEmptyPhotograph() { return drawPhotograph({1300, 1200}, {}); }

// A point at (x, y) moves to (x + left, y + top); the right and bottom sides get no margin.
cv::Mat withWhiteMargins(const cv::Mat& photograph, int left, int top) {
    cv::Mat padded(photograph.rows + top, photograph.cols + left, photograph.type(), cv::Scalar::all(255));
    photograph.copyTo(padded(cv::Rect(left, top, photograph.cols, photograph.rows)));
    return padded;
}

RadialDisc plainDisc(cv::Point2d centre, double radius, cv::Scalar colour) {
    return {centre, {{radius, colour, colour}}};
}

cv::Mat drawScene(const Scene& scene) {
    // Grain is drawn for the whole picture before any disc, so changing the discs does not change
    // the grain at a pixel.
    cv::Mat grain(scene.size, CV_32FC3, cv::Scalar::all(0));
    if (scene.noise > 0) {
        cv::RNG rng(scene.seed);
        rng.fill(grain, cv::RNG::NORMAL, 0, scene.noise);
    }
    cv::Mat photograph(scene.size, CV_8UC3);
    for (int y = 0; y < scene.size.height; ++y) {
        for (int x = 0; x < scene.size.width; ++x) {
            cv::Scalar colour = scene.background;
            bool exact = false;
            for (const RadialDisc& disc : scene.discs) {
                const double distance = std::hypot(x - disc.centre.x, y - disc.centre.y);
                // Bands run from the centre outwards with growing outer radii, and the last one is
                // the disc's edge, so a disc needs at least one band.
                const double edge = disc.bands.back().outer;
                if (distance >= edge + 0.5) continue;
                double inner = 0;
                std::size_t band = 0;
                while (band + 1 < disc.bands.size() && distance >= disc.bands[band].outer) {
                    inner = disc.bands[band].outer;
                    ++band;
                }
                const Band& b = disc.bands[band];
                // With bands ending at 50 and 100, a pixel at distance 75 is halfway through the
                // second, so t is 0.5.
                const double t = std::clamp((distance - inner) / (b.outer - inner), 0.0, 1.0);
                // The edge fades over one pixel: for radius 100, cover is 1 at 99.5, 0.5 at 100
                // and 0 at 100.5.
                const double cover = std::clamp(edge + 0.5 - distance, 0.0, 1.0);
                colour = (b.from * (1 - t) + b.to * t) * cover + colour * (1 - cover);
                // The last disc to touch the pixel decides; a partly covered edge pixel gets grain
                // even in an exact band.
                exact = b.exact && cover == 1.0;
            }
            const cv::Vec3f g = grain.at<cv::Vec3f>(y, x);
            cv::Vec3b& pixel = photograph.at<cv::Vec3b>(y, x);
            for (int c = 0; c < 3; ++c) {
                pixel[c] = cv::saturate_cast<uchar>(colour[c] + (exact ? 0.0 : g[c]));
            }
        }
    }
    return photograph;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    // countNonZero takes one channel only, hence the reshape.
    return cv::countNonZero(difference.reshape(1)) == 0;
}

std::string saveImage(const std::string& path, const cv::Mat& image) {
    // A failed write is reported but does not stop the test here; the path is returned either way.
    EXPECT_TRUE(cv::imwrite(path, image)) << path;
    return path;
}

}  // namespace testing_support
