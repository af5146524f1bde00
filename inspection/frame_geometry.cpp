/*
 * Cuts the margins off a photograph as a view that shares its pixels, and reverses the row order
 * of an image.
 */
#include "frame_geometry.h"

namespace quenlar {

cv::Mat marginView(const cv::Mat& photograph, int cropX, int cropY) {
    if (cropX < 0 || cropY < 0 || cropX > photograph.cols || cropY > photograph.rows) {
        CV_Error(cv::Error::StsOutOfRange, "margin outside the photograph");
    }
    // A margin equal to the full width or height passes the check and gives an empty view.
    return cv::Mat(photograph,
                   cv::Rect(cropX, cropY, photograph.cols - cropX, photograph.rows - cropY));
}

void turnUpsideDown(const cv::Mat& image, cv::Mat& flipped) { cv::flip(image, flipped, 0); }

}  // namespace quenlar
