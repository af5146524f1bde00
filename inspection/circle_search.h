// The loading, grey conversion, smoothing and circle transform shared by the
// disc locator and the circle overlay.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace quenlar {

// Reads the photograph at `path` as 8-bit BGR. A file that is missing or that
// OpenCV cannot or will not decode (a header claiming more pixels than it
// accepts, say) gives an empty image rather than an error.
cv::Mat loadPhotograph(const std::string& path);

// Radius range, in pixels, of the circles one search looks for.
struct RadiusRange {
    int minRadius;
    int maxRadius;
};

inline constexpr RadiusRange discRadii{530, 670};     // the large disc of the inspections
inline constexpr RadiusRange overlayRadii{390, 460};  // the smaller disc of the overlay

// Smooths a one-channel grey image in place: Gaussian 3x3 (sigmas from the
// kernel), then median of aperture 3.
void smoothGrey(cv::Mat& grey);

// Converts the BGR image `colour` to one-channel grey into `grey` and smooths it.
// `grey` stays empty when the conversion raises (an empty `colour`).
void makeSmoothedGrey(const cv::Mat& colour, cv::Mat& grey);

// The upper threshold of the Canny edge step inside the circle transform: a
// pixel whose 3x3 Sobel gradient (|dx| + |dy|) reaches it is an edge.
inline constexpr double cannyUpperThreshold = 30;

// Hough gradient search with dp 3, centres at least 1500 apart, Canny upper
// threshold cannyUpperThreshold and accumulator threshold 100. Circles (x, y, radius) come in the
// transform's own order.
std::vector<cv::Vec3f> searchCircles(const cv::Mat& grey, RadiusRange radii);

}  // namespace quenlar
