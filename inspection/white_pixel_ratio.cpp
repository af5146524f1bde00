/*
 * Measures how much of an image lies above a fixed level, counting bytes rather than pixels.
 */
#include "white_pixel_ratio.h"

#include <opencv2/imgproc.hpp>

#include <cstddef>
#include <cstdint>

namespace quenlar {

double whitePixelRatio(cv::Mat image) {
    cv::Mat binarised;
    cv::threshold(image, binarised, 60, 255, cv::THRESH_BINARY);
    // Drops this function's handle before the count; the pixels are freed here if nothing else
    // holds them.
    image.release();

    const int rows = binarised.rows;
    // Every byte of a row: a three-channel pixel contributes all three of its bytes.
    const std::size_t bytesPerRow =
        static_cast<std::size_t>(binarised.cols) * static_cast<std::size_t>(binarised.channels());

    std::uint64_t whiteBytes = 0;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = binarised.ptr<std::uint8_t>(r);
        for (std::size_t i = 0; i < bytesPerRow; ++i) {
            // The comparison adds 1 or 0: a three-channel pixel of 61, 60, 200 became 255, 0, 255
            // and adds 2.
            whiteBytes += (row[i] == 255);
        }
    }
    const double inspected = static_cast<double>(rows) * static_cast<double>(bytesPerRow);
    return static_cast<double>(whiteBytes) / inspected;
}

}  // namespace quenlar
