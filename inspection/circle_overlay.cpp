/*
 * Finds circles in a smoothed grey copy of a photograph, draws them on the colour original and
 * writes that out. When no circle is found, the photograph is written without drawings.
 */
#include "circle_overlay.h"

#include "circle_search.h"
#include "image_file_write.h"

#include <opencv2/imgproc.hpp>

namespace quenlar {

void drawCircleOverlay(const std::string& imagePath, const std::string& outputPath) {
    cv::Mat photograph = loadPhotograph(imagePath);
    std::vector<cv::Vec3f> circles;
    {
        cv::Mat grey;
        // An unreadable photograph is empty, so this conversion raises before any output is
        // written.
        makeSmoothedGrey(photograph, grey);
        circles = searchCircles(grey, overlayRadii);
    }
    for (const cv::Vec3f& circle : circles) {
        const cv::Point centre(static_cast<int>(circle[0]), static_cast<int>(circle[1]));
        const int radius = static_cast<int>(circle[2]);
        cv::circle(photograph, centre, radius, cv::Scalar(0, 0, 255, 0), 2, cv::LINE_AA, 0);
        cv::circle(photograph, centre, 2, cv::Scalar(98, 23, 255, 0), 2, cv::LINE_AA, 0);
    }
    writeImageFile(outputPath, photograph);
}

}  // namespace quenlar
