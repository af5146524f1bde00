/*
 * Marks the circles found in a photograph on the photograph itself: the search runs on a smoothed
 * grey copy, released before drawing, and with no circles found the picture goes to the writer
 * unmarked.
 */
#include "calls.h"

#include "image_write.h"

#include <opencv2/imgproc.hpp>

namespace quenlar {

void getStruct1(const std::string& imagePath, const std::string& outputPath) {
    cv::Mat photograph = loadPhotograph(imagePath);
    std::vector<cv::Vec3f> circles;
    {
        cv::Mat grey;
        makeSmoothedGrey(photograph, grey);
        circles = searchCircles(grey, overlayRadii);
    }
    drawCircles(photograph, circles);
    tryWriteImage(outputPath, photograph);
}

void drawCircles(cv::Mat& photograph, const std::vector<cv::Vec3f>& circles) {
    for (const cv::Vec3f& circle : circles) {
        // The casts drop the fraction, so a centre at 812.7 is drawn at 812.
        const cv::Point centre(static_cast<int>(circle[0]), static_cast<int>(circle[1]));
        const int radius = static_cast<int>(circle[2]);
        cv::circle(photograph, centre, radius, cv::Scalar(0, 0, 255, 0), 2, cv::LINE_AA, 0);
        cv::circle(photograph, centre, 2, cv::Scalar(98, 23, 255, 0), 2, cv::LINE_AA, 0);
    }
}

}  // namespace quenlar
