// The images an inspection call wrote, for a caller that wants them without
// reading the files back.
#pragma once

#include <opencv2/core.hpp>

namespace quenlar {

// Each image is set once its file was written as asked; an image whose write
// failed, or was not asked for, stays empty. The frame saved on the failure
// log's path is not among them.
struct WrittenImages {
    cv::Mat closeUp;       // findcircles' close-up, at its outputPath
    cv::Mat frame;         // findcircles' smoothed grey frame, at its framePath
    cv::Mat scoredSquare;  // getscore's captioned disc square, at its outputPath
};

}  // namespace quenlar
