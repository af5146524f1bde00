// The frame the disc searches see and where it lies in the photograph: the
// margin view (the left cropX columns and the top cropY rows cut off) turned
// upside down, and the mapping of points and squares between that frame and
// the photograph as taken, both ways.
#pragma once

#include <opencv2/core.hpp>

namespace quenlar {

// The margin view: the window from column cropX and row cropY to the right and
// bottom edges. The bounds are checked before the window's size is computed so
// that no margin overflows; a margin outside the photograph is an OpenCV error.
inline cv::Mat marginView(const cv::Mat& photograph, int cropX, int cropY) {
    if (cropX < 0 || cropY < 0 || cropX > photograph.cols || cropY > photograph.rows) {
        CV_Error(cv::Error::StsOutOfRange, "margin outside the photograph");
    }
    return cv::Mat(photograph, cv::Rect(cropX, cropY, photograph.cols - cropX, photograph.rows - cropY));
}

// Turns `image` upside down (its rows in reverse order) into `flipped`, which
// may be `image` itself. Done twice it gives the image back.
inline void turnUpsideDown(const cv::Mat& image, cv::Mat& flipped) { cv::flip(image, flipped, 0); }

// Between the frame of `frameRows` rows made from a photograph with margins
// cropX and cropY, and that photograph. Pixel centres lie on whole numbers, so
// a point maps to a point and a pixel to a pixel; a square's top row in one is
// its bottom row in the other.
struct FrameGeometry {
    int cropX = 0;
    int cropY = 0;
    int frameRows = 0;

    cv::Point2d toPhotograph(const cv::Point2d& inFrame) const {
        return {inFrame.x + cropX, (frameRows - 1 - inFrame.y) + cropY};
    }
    cv::Point2d toFrame(const cv::Point2d& inPhotograph) const {
        return {inPhotograph.x - cropX, frameRows - 1 - (inPhotograph.y - cropY)};
    }
    cv::Rect toPhotograph(const cv::Rect& inFrame) const {
        return {inFrame.x + cropX, frameRows - inFrame.y - inFrame.height + cropY, inFrame.width, inFrame.height};
    }
    cv::Rect toFrame(const cv::Rect& inPhotograph) const {
        return {inPhotograph.x - cropX, frameRows - (inPhotograph.y - cropY) - inPhotograph.height, inPhotograph.width,
                inPhotograph.height};
    }
};

}  // namespace quenlar
