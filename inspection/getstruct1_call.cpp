/*
 * Finds circles in a smoothed grey copy of a photograph and writes the photograph with them drawn
 * on.
 */
#include "getstruct1_call.h"

#include "circle_overlay.h"
#include "circle_search.h"
#include "image_file_write.h"

namespace quenlar {

void writeCircleOverlay(const std::string& imagePath, const std::string& outputPath) {
    cv::Mat photograph = loadPhotograph(imagePath);
    std::vector<cv::Vec3f> circles;
    {
        // Scoped so that the grey image is released before drawing and encoding begin.
        cv::Mat grey;
        makeSmoothedGrey(photograph, grey);
        circles = searchCircles(grey, overlayRadii);
    }
    drawCircles(photograph, circles);
    writeImageFile(outputPath, photograph);
}

}  // namespace quenlar
