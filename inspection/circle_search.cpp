/*
 * Takes a photograph from file to colour image, to smoothed grey, to a list of circles, each step
 * callable alone so a caller can put its own work in between.
 */
#include "circle_search.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace quenlar {

cv::Mat loadPhotograph(const std::string& path) {
    try {
        return cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

void smoothGrey(cv::Mat& grey) {
    // Blur, then median: the filters do not commute, so swapping them could change which circles
    // are found.
    cv::GaussianBlur(grey, grey, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    cv::medianBlur(grey, grey, 3);
}

void makeSmoothedGrey(const cv::Mat& colour, cv::Mat& grey) {
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY, 0);
    smoothGrey(grey);
}

std::vector<cv::Vec3f> searchCircles(const cv::Mat& grey, RadiusRange radii) {
    std::vector<cv::Vec3f> circles;
    cv::HoughCircles(grey, circles, cv::HOUGH_GRADIENT, 3, 1500, cannyUpperThreshold, 100, radii.minRadius,
                     radii.maxRadius);
    return circles;
}

}  // namespace quenlar
