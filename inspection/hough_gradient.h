// The Hough gradient circle transform, computed without scanning a window for
// every candidate centre, and giving cv::HoughCircles(HOUGH_GRADIENT)'s circles
// of OpenCV 4.6: the same circles, in the same order, with the same float bits.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace quenlar {

// The arguments are those of cv::HoughCircles(grey, circles, HOUGH_GRADIENT,
// dp, minDist, cannyThreshold, accThreshold, minRadius, maxRadius), and so is
// the result, errors (cv::Exception) included.
//
// The edges are OpenCV's own (3x3 Sobel, Canny); the votes, the centres and
// the radius of each centre are counted here. A centre's radius comes from the
// edge pixels inside its annulus alone, visited through a bit map of the
// edges, each squared distance turned into its radius bin by a table. That is
// exact where every squared distance is: a whole dp (the centres then sit on
// whole or half pixels) and a largest radius under 2048. Other arguments (a
// fractional dp, a larger radius, centres only) are handed to cv::HoughCircles.
std::vector<cv::Vec3f> houghGradientCircles(const cv::Mat& grey, double dp, double minDist, double cannyThreshold,
                                            double accThreshold, int minRadius, int maxRadius);

}  // namespace quenlar
